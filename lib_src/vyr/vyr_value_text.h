// One entry value of a host record as text and back: a plain form (numbers
// of macro-bearing entries as macro names, bytes in hexadecimal), a JSON form
// (quoted, escaped strings) and a reader of numbers, macro names, date and
// time texts, IPv4 texts, escaped strings and wide strings. Each operation
// handles the value at the host cursor and moves the cursor; walking a
// record's entries and writing names and separators is the caller's.
//
// Host layouts by type: integers, float and double in machine order; date
// {int16 year, uint8 month, uint8 day}; time {int16 hours, uint8 minutes,
// uint8 seconds}; datetime {date, time}; ip 4 bytes in network order; wchar
// one 16-bit unit; string bytes up to a NUL within the field; wstring 16-bit
// units up to a NUL within the field. The field of a string or wstring is the
// entry's custom size when not 0, else everything to the host end (printers)
// or the room given (reader).
//
// Multibyte text is GBK; wide text is 16-bit. The conversions never switch
// the process's locale, so every operation may run on any thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "vyr/vyr_metalib.h"

inline constexpr int32_t VYR_OUTPUT_MEMORY = 1;
inline constexpr int32_t VYR_OUTPUT_STREAM = 2;

// Where printed text goes.
struct vyr_output {
  int32_t kind;  // VYR_OUTPUT_MEMORY or VYR_OUTPUT_STREAM; others are refused
  char* next;    // memory: the next free byte
  int32_t left;  // memory: bytes left there
  FILE* stream;  // stream: the C library stream
};

// Memory: formats into the free bytes; a text (with its NUL) that does not fit
// gives VYR_ERR_OUTPUT_FULL and advances nothing; otherwise `next` and `left`
// move by its length (the NUL stays behind it). Stream: VYR_ERR_OUTPUT_WRITE
// when writing fails. Another kind: VYR_ERR_OUTPUT_KIND. 0 on success.
int32_t vyr_output_printf(vyr_output* output, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t vyr_output_vprintf(vyr_output* output, const char* format, va_list arguments);

// Plain form of the value at *cursor. Integers of entries with a macro group
// print as the short macro name (vyr_get_entry_value_name) when one has the
// value; uint8 and byte otherwise "0x%x"; other integers "%d"/"%u"/"%lld"/
// "%llu"; date, time, datetime in their text forms; float and double "%f";
// ip dotted; wchar and wstring converted to GBK (nothing when that fails);
// string the bytes up to its NUL; union, struct, money and void print nothing
// and leave the cursor (result 0).
// Empties the thread's detail text first. The cursor moves by the unit size
// (the field size for strings) whatever the output did. A string without a
// NUL in its field gives VYR_ERR_STRING_LENGTH, and a value that would reach
// past `host_end` VYR_ERR_HOST_NO_SPACE; both leave the cursor. Any failure
// writes "; failed to output value of entry<NAME>, consume input buffer from
// %p to %p" into the detail text and returns its code.
int32_t vyr_print_value(vyr_output* output, const vyr_metalib* lib, const vyr_entry* entry, const char** cursor,
                        const char* host_end);

// JSON form: numbers as numbers ("%d", "%u", "%lld", "%llu", "%f"), no macro
// names; date, time, datetime, ip, wchar, string and wstring as JSON strings
// (for wchar and wstring the GBK text; an empty string when a conversion
// fails). In strings '"', '\' and '/' are escaped, 8, 9, 10, 12, 13 as \b \t \n
// \f \r, any other byte below 0x20 as \u00XX. Cursor rules as vyr_print_value;
// an output failure inside a string returns at once with the cursor at the
// string's start. No detail text.
int32_t vyr_print_value_json(vyr_output* output, const vyr_entry* entry, const char** cursor, const char* host_end);

// Reads `text` into the value at `host`. *room is the host room on entry and,
// on success, the bytes the value occupies (unit size; field size for
// strings). Every type but string and wstring needs room for its unit size
// (VYR_ERR_HOST_NO_SPACE).
// - 8/16-bit integers: a member of the entry's macro group by name, or by the
//   group's name in upper case + '_' + text, else vyr_parse_value (number or
//   metalib macro; VYR_ERR_NO_MACRO for an unknown name); the value must fit
//   the type (VYR_ERR_VALUE_RANGE).
// - int32, long: the same without a range check.
// - uint32, ulong: the group macro, else a metalib macro, else a number
//   (vyr_strtoll, base 0) in 0..4294967295 (VYR_ERR_VALUE_RANGE); a text that
//   is neither a name nor a number gives VYR_ERR_NO_MACRO.
// - int64, uint64: vyr_strtoll / vyr_strtoull, base 0.
// - date, time, datetime, ip: the text readers of vyr_datetime.h.
// - float (atof), double (strtod).
// - wchar: the first character of the text's first three bytes.
// - string: without unescaping, the text and its NUL must fit the field
//   (VYR_ERR_STRING_LENGTH) and the room (VYR_ERR_HOST_NO_SPACE). With
//   `unescape` not 0, octal escapes and "\\" are decoded (an escape of value
//   0 ends the text) and the text is cut to the field; a room of 0 gives
//   VYR_ERR_HOST_NO_SPACE.
// - wstring: the field (at least 2 bytes, else VYR_ERR_HOST_NO_SPACE) receives
//   the converted text (vyr_mbs_to_wcs); on failure its first unit is 0.
// - money: nothing is read; *room is its unit size so that a walk moves on.
// - union, struct, void: nothing is read; *room becomes 0.
// VYR_ERR_ARGUMENT for a null entry, host, room or text.
int32_t vyr_scan_value(const vyr_metalib* lib, const vyr_entry* entry, void* host, int32_t* room, const char* text,
                       int unescape);

// GBK text to 16-bit wide text. When the text's length in wide units plus its
// NUL fits *size (bytes), converts at most `count` units, adds a NUL and sets
// *size to units x 2 + 2; else (or for text that is not GBK) only
// VYR_ERR_WIDE_NO_SPACE.
int32_t vyr_mbs_to_wcs(char16_t* wide, int32_t* size, const char* text, int32_t count);
// Wide text to GBK. When the GBK length plus its NUL fits *size, converts and
// sets *size to the length (without the NUL); else (or when the text does not
// convert) -1.
int32_t vyr_wcs_to_mbs(char* text, int32_t* size, const char16_t* wide);
// At most `count` units of `wide` (up to its first NUL) as new GBK text the
// caller frees with free(); null when it does not convert or allocation fails.
char* vyr_wcs_to_mbs_dup(const char16_t* wide, int32_t count);
