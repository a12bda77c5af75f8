#include "vyr/vyr_error.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

std::atomic<int32_t> g_last_error{0};
std::atomic<int32_t> g_init_calls{0};

// One buffer per thread: threads never share a detail text.
thread_local char t_error_text[VYR_ERROR_TEXT_SIZE];

// The two messages are GBK (code page 936) text, written as such.
// "error: 类型<%s>不存在\n"
constexpr char kUnknownTypeMessage[] = "error: \xc0\xe0\xd0\xcd<%s>\xb2\xbb\xb4\xe6\xd4\xda\n";
// "error: 指定的前缀字符串长度<%d>超过最大允许长度<%d>\n"
constexpr char kPrefixTooLongMessage[] =
    "error: \xd6\xb8\xb6\xa8\xb5\xc4\xc7\xb0\xd7\xba\xd7\xd6\xb7\xfb\xb4\xae\xb3\xa4\xb6\xc8<%d>"
    "\xb3\xac\xb9\xfd\xd7\xee\xb4\xf3\xd4\xca\xd0\xed\xb3\xa4\xb6\xc8<%d>\n";

#define ROW(xml, c, sql, prefix, aprefix, code, size, numeric) \
  { xml, c, sql, prefix, aprefix, code, size, numeric }

vyr_type_info g_types[VYR_TYPE_ROW_COUNT] = {
    ROW("union", "union", "", "st", "ast", 0, 0, 0),
    ROW("struct", "struct", "", "st", "ast", 1, 0, 0),
    ROW("tinyint", "int8_t", "TINYINT", "ch", "sz", 2, 1, 0),
    ROW("tinyuint", "uint8_t", "TINYINT UNSIGNED", "b", "sz", 3, 1, 0),
    ROW("smallint", "int16_t", "SMALLINT", "n", "", 5, 2, 1),
    ROW("smalluint", "uint16_t", "SMALLINT UNSIGNED", "w", "", 6, 2, 1),
    ROW("int", "int32_t", "INT", "i", "", 7, 4, 1),
    ROW("uint", "uint32_t", "INT UNSIGNED", "dw", "", 8, 4, 1),
    ROW("bigint", "int64_t", "BIGINT", "ll", "", 11, 8, 1),
    ROW("biguint", "uint64_t", "BIGINT UNSIGNED", "ull", "", 12, 8, 1),
    ROW("int8", "int8_t", "TINYINT", "ch", "sz", 2, 1, 0),
    ROW("uint8", "uint8_t", "TINYINT UNSIGNED", "b", "sz", 3, 1, 0),
    ROW("int16", "int16_t", "SMALLINT", "n", "", 5, 2, 1),
    ROW("uint16", "uint16_t", "SMALLINT UNSIGNED", "w", "", 6, 2, 1),
    ROW("int32", "int32_t", "INT", "i", "", 7, 4, 1),
    ROW("uint32", "uint32_t", "INT UNSIGNED", "dw", "", 8, 4, 1),
    ROW("int64", "int64_t", "BIGINT", "ll", "", 11, 8, 1),
    ROW("uint64", "uint64_t", "BIGINT UNSIGNED", "ull", "", 12, 8, 1),
    ROW("float", "float", "FLOAT", "f", "", 17, 4, 1),
    ROW("double", "double", "DOUBLE", "d", "", 18, 8, 1),
    ROW("decimal", "float", "FLOAT", "f", "", 17, 4, 1),
    ROW("date", "vyr_date_t", "DATE", "t", "", 13, 4, 1),
    ROW("time", "vyr_time_t", "TIME", "t", "", 14, 4, 1),
    ROW("datetime", "vyr_datetime_t", "DATETIME", "t", "", 15, 8, 1),
    ROW("string", "char", "VARCHAR", "sz", "asz", 21, 1, 0),
    ROW("byte", "uint8_t", "TINYINT UNSIGNED", "b", "sz", 3, 1, 0),
    ROW("ip", "vyr_ip_t", "INT UNSIGNED", "ul", "", 19, 4, 1),
    ROW("wchar", "vyr_wchar_t", "SMALLINT UNSIGNED", "w", "", 20, 2, 1),
    ROW("wstring", "vyr_wchar_t", "VARCHAR", "sz", "asz", 22, 2, 0),
    ROW("void", "void", "VOID", "", "", 23, 1, 0),
    ROW("char", "char", "TINYINT", "ch", "sz", 2, 1, 0),
    ROW("uchar", "unsigned char", "TINYINT UNSIGNED", "b", "sz", 3, 1, 0),
    ROW("short", "int16_t", "SMALLINT", "n", "", 5, 2, 1),
    ROW("ushort", "uint16_t", "SMALLINT UNSIGNED", "w", "", 6, 2, 1),
    ROW("long", "int32_t", "INT", "l", "", 9, 4, 1),
    ROW("ulong", "uint32_t", "INT UNSIGNED", "ul", "", 10, 4, 1),
    ROW("longlong", "int64_t", "BIGINT", "ll", "", 11, 8, 1),
    ROW("ulonglong", "uint64_t", "BIGINT UNSIGNED", "ull", "", 12, 8, 1),
    ROW("money", "int32_t", "INT", "m", "", 16, 4, 1),
};
#undef ROW

bool equal_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

const char* checked_row_text(int index, FILE* stream, int which) {
  if (stream == nullptr) return nullptr;
  if (index < 0 || index >= VYR_TYPE_ROW_COUNT) {
    std::fprintf(stream, "error: a_iIndex<%d> is out of range[0 - %d]\n", index, VYR_TYPE_ROW_COUNT - 1);
    return nullptr;
  }
  const vyr_type_info& row = g_types[index];
  switch (which) {
    case 0: return row.xml_name;
    case 1: return row.prefix;
    default: return row.array_prefix;
  }
}

void copy_prefix(char* field, const char* prefix) {
  std::strncpy(field, prefix, VYR_TYPE_PREFIX_SIZE - 1);
  field[VYR_TYPE_PREFIX_SIZE - 1] = '\0';
}

int32_t set_prefix_by_index(int index, const char* prefix, FILE* stream, bool array) {
  if (prefix == nullptr || stream == nullptr || index < 0 || index >= VYR_TYPE_ROW_COUNT) return VYR_ERR_ARGUMENT;
  copy_prefix(array ? g_types[index].array_prefix : g_types[index].prefix, prefix);
  return 0;
}

int32_t set_prefix_by_name(const char* type_name, const char* prefix, FILE* stream, bool array) {
  if (type_name == nullptr || prefix == nullptr || stream == nullptr) return VYR_ERR_ARGUMENT;
  int index = vyr_type_index(type_name);
  if (index < 0) {
    std::fprintf(stream, kUnknownTypeMessage, type_name);
    return -1;
  }
  size_t length = std::strlen(prefix);
  if (length >= static_cast<size_t>(VYR_TYPE_PREFIX_SIZE)) {
    std::fprintf(stream, kPrefixTooLongMessage, static_cast<int>(length), VYR_TYPE_PREFIX_SIZE);
    return -1;
  }
  copy_prefix(array ? g_types[index].array_prefix : g_types[index].prefix, prefix);
  return 0;
}

}  // namespace

int32_t vyr_get_last_error() { return g_last_error.load(std::memory_order_relaxed); }
int32_t vyr_last_error() { return vyr_get_last_error(); }
void vyr_set_last_error(int32_t code) { g_last_error.store(code, std::memory_order_relaxed); }

int vyr_thread_error_init() {
  g_init_calls.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void vyr_thread_error_fini() { t_error_text[0] = '\0'; }

int vyr_alloc_error_slot() { return 0; }

void vyr_free_error_buffer(char* buffer) {
  if (buffer == t_error_text) t_error_text[0] = '\0';
}

char* vyr_error_buffer() {
  t_error_text[VYR_ERROR_TEXT_SIZE - 1] = '\0';
  return t_error_text;
}

const char* vyr_error_text() {
  const char* text = vyr_error_buffer();
  return text[0] == '\0' ? "no detail error" : text;
}

void vyr_clear_error_text() { t_error_text[0] = '\0'; }

void vyr_append_error_text(const char* format, ...) {
  char* buffer = vyr_error_buffer();
  size_t used = std::strlen(buffer);
  if (used + 1 >= static_cast<size_t>(VYR_ERROR_TEXT_SIZE)) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, VYR_ERROR_TEXT_SIZE - used, format, args);
  va_end(args);
  buffer[VYR_ERROR_TEXT_SIZE - 1] = '\0';
}

int vyr_type_count() { return VYR_TYPE_ROW_COUNT; }
vyr_type_info* vyr_type_row(int index) { return &g_types[index]; }
const char* vyr_type_name(int index, FILE* stream) { return checked_row_text(index, stream, 0); }
const char* vyr_type_prefix(int index, FILE* stream) { return checked_row_text(index, stream, 1); }
const char* vyr_type_array_prefix(int index, FILE* stream) { return checked_row_text(index, stream, 2); }

int vyr_type_index(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < VYR_TYPE_ROW_COUNT; ++i) {
    if (equal_ignoring_case(g_types[i].xml_name, name)) return i;
  }
  return -1;
}

int32_t vyr_set_type_prefix(int index, const char* prefix, FILE* stream) {
  return set_prefix_by_index(index, prefix, stream, false);
}
int32_t vyr_set_type_array_prefix(int index, const char* prefix, FILE* stream) {
  return set_prefix_by_index(index, prefix, stream, true);
}
int32_t vyr_set_type_prefix(const char* type_name, const char* prefix, FILE* stream) {
  return set_prefix_by_name(type_name, prefix, stream, false);
}
int32_t vyr_set_type_array_prefix(const char* type_name, const char* prefix, FILE* stream) {
  return set_prefix_by_name(type_name, prefix, stream, true);
}

int vyr_max_name_length() { return 31; }
int vyr_max_text_length() { return 2048; }
