// Macros (named integer constants) and macro groups (named sets of macros
// that give names to an entry's values), the texts of entry defaults and the
// escape decoder. Every operation only reads the metalib and allocates
// nothing; any number of threads may call them at once.
//
// Results are pointers into the block or into caller buffers; "empty text" is
// a static "" returned in place of a null text. A block whose header fails its
// check is reported through vyr_set_last_error(VYR_ERR_BAD_METALIB) together
// with the operation's empty answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyr/vyr_metalib.h"

// ---- Macro names held by an entry ----------------------------------------------
// The name of the macro whose index the entry holds in word 48 (id macro), 132
// or 136. Empty text for a null argument, an index of -1 or an index not below
// the number of macros; bad header: empty text + last error.
const char* vyr_get_entry_id_macro_name(const vyr_metalib* lib, const vyr_entry* entry);
const char* vyr_get_entry_macro_name_132(const vyr_metalib* lib, const vyr_entry* entry);
const char* vyr_get_entry_macro_name_136(const vyr_metalib* lib, const vyr_entry* entry);

// ---- Default value ---------------------------------------------------------------
// Writes the entry's default value as text into `buffer` (cut to fit, NUL
// included) and returns `buffer`. By type: integers "%d"/"%u"/"%lld"/"%llu",
// date/time/datetime in their text forms, float and double "%f", ip dotted,
// wchar "%u" of the unit, string the text (never read past the default's
// stored length, with or without a NUL); any other type leaves the buffer
// empty. Returns null for a null buffer, a size of 0 or an entry without a
// default; whenever a buffer and a size are given its first byte is set to 0
// first. Default bytes shorter than the type's width read as zero-extended.
char* vyr_get_entry_default_text(const vyr_entry* entry, char* buffer, size_t size);

// ---- Macros --------------------------------------------------------------------
// (vyr_get_macro_by_index, vyr_get_macro_name and vyr_get_macro_value are in
// vyr_metalib.h.)
// The first macro named `name` (linear scan), or null (also for null arguments).
const vyr_macro* vyr_find_macro(const vyr_metalib* lib, const char* name);
// Its index, or -1.
int32_t vyr_find_macro_index(const vyr_metalib* lib, const char* name);
// 0 and the value of the macro named `name`; VYR_ERR_NO_MACRO when the block
// has no macros or none has that name; VYR_ERR_ARGUMENT for a null argument.
int32_t vyr_get_macro_value_by_name(int32_t* value, const vyr_metalib* lib, const char* name);
// Reads a value text. A text that starts with a digit, '+' or '-' is a number
// in C notation (decimal, "0x" hexadecimal, leading-0 octal; held to the
// 32-bit range) and gives index -1; any other text names a macro and gives
// its value and index. Returns 0, VYR_ERR_NO_MACRO when no macro has that name
// (value and index untouched), VYR_ERR_ARGUMENT for a null value or text.
// `index` may be null.
int32_t vyr_parse_value(int32_t* value, int32_t* index, const vyr_metalib* lib, const char* text);
// The macro's description; empty text for a null argument or none.
const char* vyr_get_macro_desc(const vyr_metalib* lib, const vyr_macro* macro);

// ---- Macro groups ----------------------------------------------------------------
// The group at `index`, or null outside [0, groups) or for a null block.
const vyr_macros_group* vyr_get_macros_group_by_index(const vyr_metalib* lib, int32_t index);
// The first group named `name` (linear), or null.
const vyr_macros_group* vyr_find_macros_group(const vyr_metalib* lib, const char* name);
// The first group whose members include `macro` (which must be a record of
// the block's macro table), or null.
const vyr_macros_group* vyr_find_group_of_macro(const vyr_metalib* lib, const vyr_macro* macro);
// The member at `position` of the group's value-sorted list, or null outside
// [0, members).
const vyr_macro* vyr_get_group_macro(const vyr_metalib* lib, const vyr_macros_group* group, int32_t position);
// Member count; 0 for null.
int32_t vyr_get_group_macro_count(const vyr_macros_group* group);
// The group's name; empty text for null.
const char* vyr_get_group_name(const vyr_macros_group* group);
// The member with that value (binary search of the value-sorted list), or null.
const vyr_macro* vyr_find_group_macro_by_value(const vyr_metalib* lib, const vyr_macros_group* group, int32_t value);
// The member of the group named `name` (binary search of the name-sorted
// list; names compare as unsigned bytes), or null.
const vyr_macro* vyr_find_group_macro_by_name(const vyr_metalib* lib, const vyr_macros_group* group, const char* name);
// The member of the entry's macro group with that value / name, or null (also
// when the entry has no group).
const vyr_macro* vyr_find_entry_macro_by_value(const vyr_metalib* lib, const vyr_entry* entry, int32_t value);
const vyr_macro* vyr_find_entry_macro_by_name(const vyr_metalib* lib, const vyr_entry* entry, const char* name);
// The short name of the entry's macro for `value`: when the macro's name
// starts with the group's name in upper case, the text after that prefix and
// the one separator character behind it (the empty text when nothing follows
// the prefix); otherwise the whole name. Null when the entry has no group or
// the group has no macro of that value.
const char* vyr_get_entry_value_name(const vyr_metalib* lib, const vyr_entry* entry, int32_t value);
// The name of the member with that value of the group named `group_name`, or
// empty text.
const char* vyr_get_macro_name_by_group_value(const vyr_metalib* lib, const char* group_name, int32_t value);

// ---- Texts -----------------------------------------------------------------------
// Copies `source` to `destination` until the source's NUL or until `maximum`
// bytes are written, decoding escapes: a backslash and one to three octal
// digits give that byte (a value of 0 ends the copy); two backslashes give
// one; a backslash before anything else is copied as a backslash and the next
// character is handled on its own. Writes no NUL. Returns the bytes written
// (0 for a null argument).
size_t vyr_unescape(char* destination, const char* source, size_t maximum);

// Meta sub-records searched by vyr_find_named_record: 44 bytes each, an int32
// word and then the record's name held in place (40 bytes, NUL-terminated
// unless it fills them).
inline constexpr int VYR_NAMED_RECORD_SIZE = 44;
inline constexpr int VYR_NAMED_RECORD_NAME_SIZE = 40;
// Index of the first of `count` consecutive records whose name equals `name`,
// or -1 (also for a null argument or count < 1).
int32_t vyr_find_named_record(const void* first, int32_t count, const char* name);
