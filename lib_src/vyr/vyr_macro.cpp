#include "vyr/vyr_macro.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vyr/vyr_datetime.h"
#include "vyr/vyr_metalib_format.h"

using namespace vyr_format;

namespace {

const char kEmpty[] = "";

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
int32_t i32(const void* base, int offset) { return load_i32(bytes(base) + offset); }
const unsigned char* data_start(const vyr_metalib* lib) { return bytes(lib) + kHeaderSize; }

bool checked(const vyr_metalib* lib) {
  if (vyr_metalib_header_ok(lib)) return true;
  vyr_set_last_error(VYR_ERR_BAD_METALIB);
  return false;
}

const char* text_at(const vyr_metalib* lib, int32_t offset) {
  if (offset < 0) return kEmpty;
  return reinterpret_cast<const char*>(data_start(lib) + offset);
}

const char* entry_macro_name(const vyr_metalib* lib, const vyr_entry* entry, int word) {
  if (lib == nullptr || entry == nullptr) return kEmpty;
  if (!checked(lib)) return kEmpty;
  const vyr_macro* macro = vyr_get_macro_by_index(lib, i32(entry, word));
  return macro == nullptr ? kEmpty : vyr_get_macro_name(lib, macro);
}

int32_t group_member(const vyr_macros_group* group, int list_word, int32_t position) {
  return load_i32(bytes(group) + i32(group, list_word) + 4 * position);
}

int32_t macro_value(const vyr_macro* macro) { return i32(macro, kMacroValue); }

bool starts_number(const char* text) {
  unsigned char c = static_cast<unsigned char>(text[0]);
  return std::isdigit(c) != 0 || c == '+' || c == '-';
}

}  // namespace

const char* vyr_get_entry_id_macro_name(const vyr_metalib* lib, const vyr_entry* entry) {
  return entry_macro_name(lib, entry, kEntIdMacro);
}
const char* vyr_get_entry_macro_name_132(const vyr_metalib* lib, const vyr_entry* entry) {
  return entry_macro_name(lib, entry, kEntMacro132);
}
const char* vyr_get_entry_macro_name_136(const vyr_metalib* lib, const vyr_entry* entry) {
  return entry_macro_name(lib, entry, kEntMacro136);
}

char* vyr_get_entry_default_text(const vyr_entry* entry, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return nullptr;
  buffer[0] = '\0';
  int32_t length = 0;
  const void* def = vyr_get_entry_default(entry, &length);
  if (def == nullptr) return nullptr;
  // The stored default may be shorter than the type; read what is there and
  // leave the rest zero rather than reading past it.
  unsigned char raw[8] = {};
  std::memcpy(raw, def, static_cast<size_t>(length) < sizeof raw ? static_cast<size_t>(length) : sizeof raw);
  switch (vyr_get_entry_type(entry)) {
    case VYR_TYPE_TINYINT: std::snprintf(buffer, size, "%d", static_cast<int8_t>(raw[0])); break;
    case VYR_TYPE_TINYUINT:
    case VYR_TYPE_BYTE_RAW: std::snprintf(buffer, size, "%d", raw[0]); break;
    case VYR_TYPE_SMALLINT: std::snprintf(buffer, size, "%d", static_cast<int16_t>(load_u16(raw))); break;
    case VYR_TYPE_SMALLUINT: std::snprintf(buffer, size, "%d", load_u16(raw)); break;
    case VYR_TYPE_INT:
    case VYR_TYPE_LONG: std::snprintf(buffer, size, "%d", load_i32(raw)); break;
    case VYR_TYPE_UINT:
    case VYR_TYPE_ULONG: std::snprintf(buffer, size, "%u", load_u32(raw)); break;
    case VYR_TYPE_BIGINT:
    case VYR_TYPE_BIGUINT: {
      uint64_t v = static_cast<uint64_t>(load_u32(raw)) | static_cast<uint64_t>(load_u32(raw + 4)) << 32;
      if (vyr_get_entry_type(entry) == VYR_TYPE_BIGINT) {
        std::snprintf(buffer, size, "%lld", static_cast<long long>(static_cast<int64_t>(v)));
      } else {
        std::snprintf(buffer, size, "%llu", static_cast<unsigned long long>(v));
      }
      break;
    }
    case VYR_TYPE_DATE: {
      vyr_date_t d;
      std::memcpy(&d, raw, sizeof d);
      std::snprintf(buffer, size, "%4d-%02d-%02d", d.year, d.month, d.day);
      break;
    }
    case VYR_TYPE_TIME: {
      vyr_time_t t;
      std::memcpy(&t, raw, sizeof t);
      std::snprintf(buffer, size, "%3d:%02d:%02d", t.hours, t.minutes, t.seconds);
      break;
    }
    case VYR_TYPE_DATETIME: {
      vyr_datetime_t dt;
      std::memcpy(&dt, raw, sizeof dt);
      std::snprintf(buffer, size, "%4d-%02d-%02d %02d:%02d:%02d", dt.date.year, dt.date.month, dt.date.day,
                    dt.time.hours, dt.time.minutes, dt.time.seconds);
      break;
    }
    case VYR_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, raw, sizeof f);
      std::snprintf(buffer, size, "%f", static_cast<double>(f));
      break;
    }
    case VYR_TYPE_DOUBLE: {
      double d;
      std::memcpy(&d, raw, sizeof d);
      std::snprintf(buffer, size, "%f", d);
      break;
    }
    case VYR_TYPE_IP: std::snprintf(buffer, size, "%u.%u.%u.%u", raw[0], raw[1], raw[2], raw[3]); break;
    case VYR_TYPE_WCHAR: std::snprintf(buffer, size, "%u", load_u16(raw)); break;
    case VYR_TYPE_STRING: {
      // Bounded by the stored length: a default without a NUL ends there.
      const char* text = static_cast<const char*>(def);
      int shown = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
      std::snprintf(buffer, size, "%.*s", shown, text);
      break;
    }
    default: break;
  }
  return buffer;
}

const vyr_macro* vyr_find_macro(const vyr_metalib* lib, const char* name) {
  if (lib == nullptr || name == nullptr || !checked(lib)) return nullptr;
  int32_t count = vyr_get_macro_count(lib);
  for (int32_t i = 0; i < count; ++i) {
    const vyr_macro* macro = vyr_get_macro_by_index(lib, i);
    if (std::strcmp(vyr_get_macro_name(lib, macro), name) == 0) return macro;
  }
  return nullptr;
}

int32_t vyr_find_macro_index(const vyr_metalib* lib, const char* name) {
  const vyr_macro* macro = vyr_find_macro(lib, name);
  if (macro == nullptr) return -1;
  return static_cast<int32_t>((bytes(macro) - (data_start(lib) + i32(lib, kHdrMacroTable))) / kMacroSize);
}

int32_t vyr_get_macro_value_by_name(int32_t* value, const vyr_metalib* lib, const char* name) {
  if (value == nullptr || lib == nullptr || name == nullptr) return VYR_ERR_ARGUMENT;
  const vyr_macro* macro = vyr_find_macro(lib, name);
  if (macro == nullptr) return VYR_ERR_NO_MACRO;
  *value = macro_value(macro);
  return 0;
}

int32_t vyr_parse_value(int32_t* value, int32_t* index, const vyr_metalib* lib, const char* text) {
  if (value == nullptr || text == nullptr) return VYR_ERR_ARGUMENT;
  if (starts_number(text)) {
    // A 32-bit long, as on the machines the metalibs were made for.
    long long v = std::strtoll(text, nullptr, 0);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    if (index != nullptr) *index = -1;
    return 0;
  }
  int32_t at = vyr_find_macro_index(lib, text);
  if (at < 0) return VYR_ERR_NO_MACRO;
  *value = macro_value(vyr_get_macro_by_index(lib, at));
  if (index != nullptr) *index = at;
  return 0;
}

const char* vyr_get_macro_desc(const vyr_metalib* lib, const vyr_macro* macro) {
  if (lib == nullptr || macro == nullptr) return kEmpty;
  return text_at(lib, i32(macro, kMacroDesc));
}

const vyr_macros_group* vyr_get_macros_group_by_index(const vyr_metalib* lib, int32_t index) {
  if (lib == nullptr || index < 0 || index >= i32(lib, kHdrGroupNum)) return nullptr;
  int32_t offset = load_i32(data_start(lib) + i32(lib, kHdrGroupIndex) + kIndexRecordSize * index);
  if (offset < 0) return nullptr;
  return reinterpret_cast<const vyr_macros_group*>(data_start(lib) + offset);
}

const vyr_macros_group* vyr_find_macros_group(const vyr_metalib* lib, const char* name) {
  if (lib == nullptr || name == nullptr || !checked(lib)) return nullptr;
  int32_t count = i32(lib, kHdrGroupNum);
  for (int32_t i = 0; i < count; ++i) {
    const vyr_macros_group* group = vyr_get_macros_group_by_index(lib, i);
    if (group != nullptr && std::strcmp(vyr_get_group_name(group), name) == 0) return group;
  }
  return nullptr;
}

const vyr_macros_group* vyr_find_group_of_macro(const vyr_metalib* lib, const vyr_macro* macro) {
  if (lib == nullptr || macro == nullptr) return nullptr;
  std::ptrdiff_t distance = bytes(macro) - (data_start(lib) + i32(lib, kHdrMacroTable));
  if (distance < 0 || distance % kMacroSize != 0) return nullptr;
  std::ptrdiff_t index = distance / kMacroSize;
  if (index >= vyr_get_macro_count(lib)) return nullptr;
  int32_t groups = i32(lib, kHdrGroupNum);
  for (int32_t g = 0; g < groups; ++g) {
    const vyr_macros_group* group = vyr_get_macros_group_by_index(lib, g);
    if (group == nullptr) continue;
    int32_t members = vyr_get_group_macro_count(group);
    for (int32_t k = 0; k < members; ++k) {
      if (group_member(group, kGroupByValue, k) == index) return group;
    }
  }
  return nullptr;
}

const vyr_macro* vyr_get_group_macro(const vyr_metalib* lib, const vyr_macros_group* group, int32_t position) {
  if (lib == nullptr || group == nullptr || position < 0 || position >= vyr_get_group_macro_count(group)) {
    return nullptr;
  }
  return vyr_get_macro_by_index(lib, group_member(group, kGroupByValue, position));
}

int32_t vyr_get_group_macro_count(const vyr_macros_group* group) {
  return group == nullptr ? 0 : i32(group, kGroupCount);
}

const char* vyr_get_group_name(const vyr_macros_group* group) {
  return group == nullptr ? kEmpty : reinterpret_cast<const char*>(bytes(group) + kGroupName);
}

const vyr_macro* vyr_find_group_macro_by_value(const vyr_metalib* lib, const vyr_macros_group* group, int32_t value) {
  if (lib == nullptr || group == nullptr) return nullptr;
  int32_t lo = 0, hi = vyr_get_group_macro_count(group) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const vyr_macro* macro = vyr_get_macro_by_index(lib, group_member(group, kGroupByValue, mid));
    if (macro == nullptr) return nullptr;
    int32_t key = macro_value(macro);
    if (key == value) return macro;
    if (value > key) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

const vyr_macro* vyr_find_group_macro_by_name(const vyr_metalib* lib, const vyr_macros_group* group, const char* name) {
  if (lib == nullptr || group == nullptr || name == nullptr) return nullptr;
  int32_t lo = 0, hi = vyr_get_group_macro_count(group) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const vyr_macro* macro = vyr_get_macro_by_index(lib, group_member(group, kGroupByName, mid));
    if (macro == nullptr) return nullptr;
    int order = std::strcmp(name, vyr_get_macro_name(lib, macro));
    if (order == 0) return macro;
    if (order > 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

const vyr_macro* vyr_find_entry_macro_by_value(const vyr_metalib* lib, const vyr_entry* entry, int32_t value) {
  return vyr_find_group_macro_by_value(lib, vyr_get_entry_macros_group(entry), value);
}

const vyr_macro* vyr_find_entry_macro_by_name(const vyr_metalib* lib, const vyr_entry* entry, const char* name) {
  return vyr_find_group_macro_by_name(lib, vyr_get_entry_macros_group(entry), name);
}

const char* vyr_get_entry_value_name(const vyr_metalib* lib, const vyr_entry* entry, int32_t value) {
  const vyr_macros_group* group = vyr_get_entry_macros_group(entry);
  const vyr_macro* macro = vyr_find_group_macro_by_value(lib, group, value);
  if (macro == nullptr) return nullptr;
  const char* name = vyr_get_macro_name(lib, macro);
  const char* prefix = vyr_get_group_name(group);
  size_t i = 0;
  while (prefix[i] != '\0' && name[i] == static_cast<char>(std::toupper(static_cast<unsigned char>(prefix[i])))) {
    ++i;
  }
  if (prefix[i] != '\0') return name;  // the name does not carry the prefix
  if (name[i] == '\0') return name + i;
  return name + i + 1;  // past the separator
}

const char* vyr_get_macro_name_by_group_value(const vyr_metalib* lib, const char* group_name, int32_t value) {
  const vyr_macro* macro = vyr_find_group_macro_by_value(lib, vyr_find_macros_group(lib, group_name), value);
  return macro == nullptr ? kEmpty : vyr_get_macro_name(lib, macro);
}

size_t vyr_unescape(char* destination, const char* source, size_t maximum) {
  if (destination == nullptr || source == nullptr) return 0;
  size_t written = 0;
  const char* p = source;
  while (*p != '\0' && written < maximum) {
    if (*p != '\\') {
      destination[written++] = *p++;
      continue;
    }
    if (p[1] >= '0' && p[1] <= '7') {
      int value = 0;
      int digits = 0;
      ++p;
      while (digits < 3 && *p >= '0' && *p <= '7') {
        value = value * 8 + (*p - '0');
        ++p;
        ++digits;
      }
      if ((value & 0xff) == 0) break;
      destination[written++] = static_cast<char>(value);
    } else if (p[1] == '\\') {
      destination[written++] = '\\';
      p += 2;
    } else {
      destination[written++] = '\\';
      ++p;
    }
  }
  return written;
}

int32_t vyr_find_named_record(const void* first, int32_t count, const char* name) {
  if (first == nullptr || name == nullptr || count < 1) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const char* record_name = static_cast<const char*>(first) + VYR_NAMED_RECORD_SIZE * i + 4;
    size_t length = strnlen(record_name, VYR_NAMED_RECORD_NAME_SIZE);
    if (length == std::strlen(name) && std::memcmp(record_name, name, length) == 0) return i;
  }
  return -1;
}
