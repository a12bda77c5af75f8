// Small portable text, memory, sorting, number and path routines of the
// data-representation library. Path routines treat both '\' and '/' as
// separators and look only at the first `length` characters they are given.
#pragma once

#include <cstddef>
#include <cstdint>

// Number of 16-bit units before the first 0, at most n.
size_t vyr_wcsnlen(const char16_t* text, size_t n);

// Copies `text` with its NUL; returns the position of the NUL written.
char* vyr_stpcpy(char* destination, const char* text);
// Copies until a NUL has been copied (returns its position) or n characters
// are copied (returns destination + n, no NUL added). n = 0 copies nothing.
char* vyr_stpncpy(char* destination, const char* text, size_t n);
// Removes blanks (space, tab, line feed, carriage return) at both ends in
// place, moving the rest to the start. A null text does nothing.
void vyr_trim(char* text);
// Copies `text` without its leading and trailing blanks, cut to size - 1
// characters, NUL-terminated. Returns the bytes used including the NUL (1 for
// an empty or all-blank text). REQUIRES: size >= 1.
size_t vyr_trim_copy(char* destination, size_t size, const char* text);
// Exchanges n bytes of a and b; returns b + n (b when a == b or n == 0, which
// change nothing).
void* vyr_swap_bytes(void* a, void* b, size_t n);
// h = h * 33 + byte over n bytes, starting at 0, modulo 2^32.
uint32_t vyr_hash33(const void* bytes, size_t n);

// compare(a, b) > 0 means a sorts after b.
using vyr_compare_fn = int (*)(const void* a, const void* b);
// Sorts in place (not stable): ranges of up to 8 elements by vyr_short_sort,
// larger ones by partitioning around the middle element with an explicit
// stack of at most 30 ranges (the smaller part first). No allocation.
void vyr_qsort(void* base, size_t count, size_t element_size, vyr_compare_fn compare);
// Sorts [first, last] (both inclusive) by moving the largest element of the
// unsorted rest to its end.
void vyr_short_sort(char* first, char* last, size_t element_size, vyr_compare_fn compare);

// Reads an unsigned 64-bit number in `base` (0, or 2..16) after white space.
// Base 0: decimal, octal after '0', hexadecimal after "0x"/"0X" (which must
// be followed by a hexadecimal digit, else 0). Base 16 accepts "0x"; a
// leading '0' not followed by 'x' gives 0. A base above 16 gives 0. Reading
// stops before a digit that would make the value wrap. `end` (optional)
// receives the position after the last digit read.
uint64_t vyr_strtoull(const char* text, const char** end, int base);
// As vyr_strtoull with an optional '-' (negates) or '+' after white space.
int64_t vyr_strtoll(const char* text, const char** end, int base);

// Paths. A null text or a length of 0 gives null (0 for the flag test).
// Position after the last '\' (or after the last '/' when there is no '\'),
// or the start; null when the last character is a separator.
const char* vyr_path_basename(const char* path, size_t length);
// The last '\', or the last '/' when there is no '\', or null.
const char* vyr_path_last_separator(const char* path, size_t length);
// The last '.', or null.
const char* vyr_path_last_dot(const char* path, size_t length);
// The last '.' inside the last component, or null (also when the path ends
// with a separator).
const char* vyr_path_extension(const char* path, size_t length);
// 1 when the last character is '\' or '/', else 0.
int vyr_path_ends_with_separator(const char* path, size_t length);
// The last occurrence of `byte` in the first `length` bytes, or null.
const char* vyr_memrchr(const char* text, int byte, size_t length);
// Writes the last component of `path` in upper case with '.' as '_', at most
// n characters, then a NUL: `destination` holds n + 1 bytes. n < 1 gives the
// empty text. A null path gives the empty text.
void vyr_path_to_identifier(char* destination, int n, const char* path);
