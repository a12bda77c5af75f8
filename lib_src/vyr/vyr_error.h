// Result codes, the last-error word and the per-thread detail text of the
// data-representation library, plus the accessors of its type table.
#pragma once

#include <cstdint>
#include <cstdio>

// Result codes. 0 is success; every error has the top bit set (negative as
// int32). Positive results are counts or flags of an operation, never errors.
inline constexpr int32_t VYR_SUCCESS = 0;
inline constexpr int32_t vyr_error_code(uint32_t low) { return static_cast<int32_t>(0x82010000u | low); }
inline constexpr int32_t VYR_ERR_VERSION = vyr_error_code(0x0401);
inline constexpr int32_t VYR_ERR_NET_NO_SPACE = vyr_error_code(0x0402);
inline constexpr int32_t VYR_ERR_REFER_VALUE = vyr_error_code(0x0403);
inline constexpr int32_t VYR_ERR_TOO_COMPLEX = vyr_error_code(0x0404);
inline constexpr int32_t VYR_ERR_STRING_LENGTH = vyr_error_code(0x0406);
inline constexpr int32_t VYR_ERR_HOST_NO_SPACE = vyr_error_code(0x0407);
inline constexpr int32_t VYR_ERR_NO_MACRO = vyr_error_code(0x041d);
inline constexpr int32_t VYR_ERR_NO_OFFSET_PATH = vyr_error_code(0x0425);
inline constexpr int32_t VYR_ERR_BAD_DATETIME = vyr_error_code(0x042e);
inline constexpr int32_t VYR_ERR_BAD_DATE = vyr_error_code(0x042f);
inline constexpr int32_t VYR_ERR_BAD_TIME = vyr_error_code(0x0430);
inline constexpr int32_t VYR_ERR_BAD_IP = vyr_error_code(0x0431);
inline constexpr int32_t VYR_ERR_BAD_ENTRY_PATH = vyr_error_code(0x0436);
inline constexpr int32_t VYR_ERR_NO_ENTRY_PATH = vyr_error_code(0x043e);
inline constexpr int32_t VYR_ERR_NO_ENTRY_AT_OFFSET = vyr_error_code(0x043f);
inline constexpr int32_t VYR_ERR_OUTPUT_FULL = vyr_error_code(0x0440);
inline constexpr int32_t VYR_ERR_OUTPUT_KIND = vyr_error_code(0x0444);
inline constexpr int32_t VYR_ERR_OUTPUT_WRITE = vyr_error_code(0x0445);
inline constexpr int32_t VYR_ERR_PATH_NOT_FIXED = vyr_error_code(0x044a);
inline constexpr int32_t VYR_ERR_WIDE_NO_SPACE = vyr_error_code(0x044b);
inline constexpr int32_t VYR_ERR_BAD_METALIB = vyr_error_code(0x0459);
inline constexpr int32_t VYR_ERR_VALUE_RANGE = vyr_error_code(0x0460);
inline constexpr int32_t VYR_ERR_ARGUMENT = vyr_error_code(0x0468);
inline constexpr int32_t VYR_ERR_VERSION_INDICATOR = vyr_error_code(0x0470);
inline constexpr int32_t VYR_ERR_SIZEINFO_OVERFLOW = vyr_error_code(0x0479);
inline constexpr int32_t VYR_ERR_PATH_THROUGH_ARRAY = vyr_error_code(0x0480);

// True for a result code that reports a failure.
inline constexpr bool vyr_is_error(int32_t code) { return code < 0; }

// ---- Last-error word -------------------------------------------------------
// One process-wide word, 0 at start, written by vyr_set_last_error and never
// cleared by the library. Operations that return a pointer or a value store
// VYR_ERR_BAD_METALIB here when a metalib header fails its check.
// It is a relaxed atomic, so concurrent writers never race; the value seen is
// the last one any thread stored.
int32_t vyr_get_last_error();
int32_t vyr_last_error();  // the same as vyr_get_last_error
void vyr_set_last_error(int32_t code);

// ---- Detail text ------------------------------------------------------------
// Every thread has its own 1024-byte detail buffer (thread-local storage, no
// allocation), so two threads that fail at once never overwrite each other's
// text, whether or not they called vyr_thread_error_init. The text is
// NUL-terminated; byte 1023 is always NUL. Writers append texts that begin
// with "; ".
inline constexpr int VYR_ERROR_TEXT_SIZE = 1024;

// Counts the call (atomically) and returns 0: every thread already has its
// buffer. Kept for embedding programs written against the slot interface.
int vyr_thread_error_init();
// Empties the calling thread's detail text.
void vyr_thread_error_fini();
// Returns the slot index (always 0: the buffers live in thread-local storage).
int vyr_alloc_error_slot();
// Empties the given buffer when it is the calling thread's; none does nothing.
void vyr_free_error_buffer(char* buffer);
// The calling thread's buffer (1024 bytes); forces byte 1023 to NUL.
char* vyr_error_buffer();
// As vyr_error_buffer, but "no detail error" when the text is empty.
const char* vyr_error_text();
// Empties the calling thread's detail text.
void vyr_clear_error_text();
// Appends printf-formatted text to the calling thread's detail text, bounded
// by the buffer's 1024 bytes (the text is cut, never overflows).
void vyr_append_error_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Type table ---------------------------------------------------------------
inline constexpr int VYR_TYPE_PREFIX_SIZE = 32;

// One row of the library's type table (39 rows in a fixed order).
struct vyr_type_info {
  const char* xml_name;                     // "union", "struct", "tinyint", ...
  const char* c_name;                       // "int8_t", ...
  const char* sql_name;                     // "TINYINT", ...
  char prefix[VYR_TYPE_PREFIX_SIZE];        // field-name prefix
  char array_prefix[VYR_TYPE_PREFIX_SIZE];  // array field-name prefix
  int32_t type_code;                        // VYR_TYPE_* code (vyr_metalib.h)
  int32_t unit_size;                        // bytes of one value (0 for records)
  int32_t numeric;                          // 1 for numbers of 2 bytes or more, date/time/ip, wchar
};

inline constexpr int VYR_TYPE_ROW_COUNT = 39;

// 39.
int vyr_type_count();
// Row `index`. REQUIRES: 0 <= index < 39 (no check).
vyr_type_info* vyr_type_row(int index);
// XML name of row `index`; null when `stream` is null; for an index outside
// 0..38 writes "error: a_iIndex<%d> is out of range[0 - %d]\n" to `stream`
// and returns null.
const char* vyr_type_name(int index, FILE* stream);
// The row's 32-byte field prefix, checked as vyr_type_name.
const char* vyr_type_prefix(int index, FILE* stream);
// The row's 32-byte array prefix, checked as vyr_type_name.
const char* vyr_type_array_prefix(int index, FILE* stream);
// Index of the first row whose XML name equals `name` ignoring case, or -1
// (also for a null name).
int vyr_type_index(const char* name);
// Copies `prefix` (cut to 31 characters) into row `index`'s prefix field.
// Returns 0, or VYR_ERR_ARGUMENT for a null prefix or stream or an index
// outside 0..38.
int32_t vyr_set_type_prefix(int index, const char* prefix, FILE* stream);
int32_t vyr_set_type_array_prefix(int index, const char* prefix, FILE* stream);
// By type name: VYR_ERR_ARGUMENT for a null argument; -1 (and a GBK message
// on `stream`) for an unknown name or a prefix of 32 characters or more;
// else 0 and the prefix is copied.
int32_t vyr_set_type_prefix(const char* type_name, const char* prefix, FILE* stream);
int32_t vyr_set_type_array_prefix(const char* type_name, const char* prefix, FILE* stream);
// Two fixed numbers of the library: 31 and 2048.
int vyr_max_name_length();
int vyr_max_text_length();
