#include "vyr/vyr_value_text.h"

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text_encoding_gbk.h"
#include "vyr/vyr_datetime.h"
#include "vyr/vyr_macro.h"
#include "vyr/vyr_metalib_format.h"
#include "vyr/vyr_util.h"

using namespace vyr_format;

namespace {

template <typename T>
T load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

bool is_text_type(int32_t type) { return type == VYR_TYPE_STRING || type == VYR_TYPE_WSTRING; }

bool carries_no_value(int32_t type) {
  return type == VYR_TYPE_UNION || type == VYR_TYPE_STRUCT || type == VYR_TYPE_MONEY || type == VYR_TYPE_VOID ||
         type < VYR_TYPE_UNION || type > VYR_TYPE_VOID;
}

// Wide units up to the first NUL within `units`, converted to GBK.
bool wide_to_gbk(const char* field, size_t units, std::string* out) {
  std::u16string wide(units, u'\0');
  if (units > 0) std::memcpy(wide.data(), field, units * 2);
  wide.resize(vyr_wcsnlen(wide.data(), units));
  return plat::Utf16ToGbk(wide, out);
}

int32_t print_macro_or(vyr_output* out, const vyr_metalib* lib, const vyr_entry* entry, int64_t value,
                       const char* format) {
  if (value >= INT32_MIN && value <= INT32_MAX) {
    const char* name = vyr_get_entry_value_name(lib, entry, static_cast<int32_t>(value));
    if (name != nullptr) return vyr_output_printf(out, "%s", name);
  }
  if (std::strcmp(format, "%u") == 0) return vyr_output_printf(out, "%u", static_cast<uint32_t>(value));
  if (std::strcmp(format, "0x%x") == 0) return vyr_output_printf(out, "0x%x", static_cast<unsigned>(value));
  return vyr_output_printf(out, "%d", static_cast<int>(value));
}

// Field size of a string or wstring at the cursor.
int64_t text_field(const vyr_entry* entry, const char* cursor, const char* end) {
  int32_t custom = load_i32(reinterpret_cast<const unsigned char*>(entry) + kEntCustomSize);
  return custom != 0 ? custom : end - cursor;
}

// Writes the BIGINT, BIGUINT, FLOAT or DOUBLE value of `type` at p, written
// the same in plain text and in JSON.
int32_t print_big_or_floating(vyr_output* out, int32_t type, const char* p) {
  switch (type) {
    case VYR_TYPE_BIGINT: return vyr_output_printf(out, "%lld", static_cast<long long>(load<int64_t>(p)));
    case VYR_TYPE_BIGUINT: return vyr_output_printf(out, "%llu", static_cast<unsigned long long>(load<uint64_t>(p)));
    case VYR_TYPE_FLOAT: return vyr_output_printf(out, "%f", static_cast<double>(load<float>(p)));
    default: return vyr_output_printf(out, "%f", load<double>(p));
  }
}

// Writes the date, time or date-time of `type` at p between two `quote`s, in
// one write so that a memory output either takes all of it or none.
int32_t print_date_time(vyr_output* out, int32_t type, const char* p, const char* quote) {
  switch (type) {
    case VYR_TYPE_DATE: {
      auto d = load<vyr_date_t>(p);
      return vyr_output_printf(out, "%s%4d-%02d-%02d%s", quote, d.year, d.month, d.day, quote);
    }
    case VYR_TYPE_TIME: {
      auto t = load<vyr_time_t>(p);
      return vyr_output_printf(out, "%s%3d:%02d:%02d%s", quote, t.hours, t.minutes, t.seconds, quote);
    }
    default: {
      auto dt = load<vyr_datetime_t>(p);
      return vyr_output_printf(out, "%s%4d-%02d-%02d %02d:%02d:%02d%s", quote, dt.date.year, dt.date.month, dt.date.day,
                               dt.time.hours, dt.time.minutes, dt.time.seconds, quote);
    }
  }
}

// Writes `text` as the inside of a JSON string.
int32_t json_escaped(vyr_output* out, const char* text, size_t length) {
  size_t run = 0;
  for (size_t i = 0; i <= length; ++i) {
    unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : 0;
    const char* escape = nullptr;
    char unicode[8];
    if (i < length) {
      switch (c) {
        case 8: escape = "\\b"; break;
        case 9: escape = "\\t"; break;
        case 10: escape = "\\n"; break;
        case 12: escape = "\\f"; break;
        case 13: escape = "\\r"; break;
        case '"': escape = "\\\""; break;
        case '/': escape = "\\/"; break;
        case '\\': escape = "\\\\"; break;
        default:
          if (c < 0x20) {
            std::snprintf(unicode, sizeof unicode, "\\u%04x", c);
            escape = unicode;
          }
          break;
      }
      if (escape == nullptr) {
        ++run;
        continue;
      }
    }
    if (run > 0) {
      if (int32_t r = vyr_output_printf(out, "%.*s", static_cast<int>(run), text + i - run)) return r;
      run = 0;
    }
    if (escape != nullptr) {
      if (int32_t r = vyr_output_printf(out, "%s", escape)) return r;
    }
  }
  return 0;
}

int32_t json_string(vyr_output* out, const char* text, size_t length) {
  if (int32_t r = vyr_output_printf(out, "\"")) return r;
  if (int32_t r = json_escaped(out, text, length)) return r;
  return vyr_output_printf(out, "\"");
}

}  // namespace

int32_t vyr_output_vprintf(vyr_output* output, const char* format, va_list arguments) {
  if (output == nullptr || format == nullptr) return VYR_ERR_ARGUMENT;
  if (output->kind == VYR_OUTPUT_MEMORY) {
    if (output->next == nullptr || output->left <= 0) return VYR_ERR_OUTPUT_FULL;
    int n = std::vsnprintf(output->next, static_cast<size_t>(output->left), format, arguments);
    if (n < 0 || n >= output->left) return VYR_ERR_OUTPUT_FULL;
    output->next += n;
    output->left -= n;
    return 0;
  }
  if (output->kind == VYR_OUTPUT_STREAM) {
    if (output->stream == nullptr) return VYR_ERR_OUTPUT_WRITE;
    // Some C runtimes (wine's among them) report success for a write into a stream that is
    // open for reading only and fail only when the buffer is flushed: the flush tells.
    if (std::vfprintf(output->stream, format, arguments) < 0) return VYR_ERR_OUTPUT_WRITE;
    return std::fflush(output->stream) != 0 || std::ferror(output->stream) ? VYR_ERR_OUTPUT_WRITE : 0;
  }
  return VYR_ERR_OUTPUT_KIND;
}

int32_t vyr_output_printf(vyr_output* output, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int32_t result = vyr_output_vprintf(output, format, arguments);
  va_end(arguments);
  return result;
}

int32_t vyr_print_value(vyr_output* out, const vyr_metalib* lib, const vyr_entry* entry, const char** cursor,
                        const char* host_end) {
  vyr_clear_error_text();
  if (out == nullptr || entry == nullptr || cursor == nullptr || *cursor == nullptr || host_end == nullptr) {
    return VYR_ERR_ARGUMENT;
  }
  const char* p = *cursor;
  const int32_t type = vyr_get_entry_type(entry);
  if (carries_no_value(type)) return 0;
  int64_t step = is_text_type(type) ? text_field(entry, p, host_end) : vyr_get_entry_unit_size(entry);
  int32_t result = 0;
  if (step < 0 || step > host_end - p) {
    result = VYR_ERR_HOST_NO_SPACE;
  } else if (type == VYR_TYPE_STRING && std::memchr(p, 0, static_cast<size_t>(step)) == nullptr) {
    result = VYR_ERR_STRING_LENGTH;
  }
  if (result != 0) {
    vyr_append_error_text("; failed to output value of entry<%s>, consume input buffer from %p to %p",
                          vyr_get_entry_name(entry), static_cast<const void*>(p), static_cast<const void*>(p));
    return result;
  }
  switch (type) {
    case VYR_TYPE_TINYINT: result = print_macro_or(out, lib, entry, load<int8_t>(p), "%d"); break;
    case VYR_TYPE_TINYUINT:
    case VYR_TYPE_BYTE_RAW: result = print_macro_or(out, lib, entry, load<uint8_t>(p), "0x%x"); break;
    case VYR_TYPE_SMALLINT: result = print_macro_or(out, lib, entry, load<int16_t>(p), "%d"); break;
    case VYR_TYPE_SMALLUINT: result = print_macro_or(out, lib, entry, load<uint16_t>(p), "%d"); break;
    case VYR_TYPE_INT:
    case VYR_TYPE_LONG: result = print_macro_or(out, lib, entry, load<int32_t>(p), "%d"); break;
    case VYR_TYPE_UINT:
    case VYR_TYPE_ULONG: {
      uint32_t v = load<uint32_t>(p);
      const char* name = vyr_get_entry_value_name(lib, entry, static_cast<int32_t>(v));
      result = name != nullptr ? vyr_output_printf(out, "%s", name) : vyr_output_printf(out, "%u", v);
      break;
    }
    case VYR_TYPE_BIGINT:
    case VYR_TYPE_BIGUINT:
    case VYR_TYPE_FLOAT:
    case VYR_TYPE_DOUBLE: result = print_big_or_floating(out, type, p); break;
    case VYR_TYPE_DATE:
    case VYR_TYPE_TIME:
    case VYR_TYPE_DATETIME: result = print_date_time(out, type, p, ""); break;
    case VYR_TYPE_IP: {
      char text[16];
      if (vyr_ip_to_text(load<vyr_ip_t>(p), text, sizeof text) != nullptr) result = vyr_output_printf(out, "%s", text);
      break;
    }
    case VYR_TYPE_WCHAR: {
      std::string text;
      if (wide_to_gbk(p, 1, &text)) result = vyr_output_printf(out, "%s", text.c_str());
      break;
    }
    case VYR_TYPE_STRING: result = vyr_output_printf(out, "%s", p); break;
    case VYR_TYPE_WSTRING: {
      std::string text;
      if (wide_to_gbk(p, static_cast<size_t>(step / 2), &text)) result = vyr_output_printf(out, "%s", text.c_str());
      break;
    }
    default: break;
  }
  *cursor = p + step;
  if (result != 0) {
    vyr_append_error_text("; failed to output value of entry<%s>, consume input buffer from %p to %p",
                          vyr_get_entry_name(entry), static_cast<const void*>(p), static_cast<const void*>(*cursor));
  }
  return result;
}

int32_t vyr_print_value_json(vyr_output* out, const vyr_entry* entry, const char** cursor, const char* host_end) {
  if (out == nullptr || entry == nullptr || cursor == nullptr || *cursor == nullptr || host_end == nullptr) {
    return VYR_ERR_ARGUMENT;
  }
  const char* p = *cursor;
  const int32_t type = vyr_get_entry_type(entry);
  if (carries_no_value(type)) return 0;
  int64_t step = is_text_type(type) ? text_field(entry, p, host_end) : vyr_get_entry_unit_size(entry);
  if (step < 0 || step > host_end - p) return VYR_ERR_HOST_NO_SPACE;
  int32_t result = 0;
  switch (type) {
    case VYR_TYPE_TINYINT: result = vyr_output_printf(out, "%d", load<int8_t>(p)); break;
    case VYR_TYPE_TINYUINT:
    case VYR_TYPE_BYTE_RAW: result = vyr_output_printf(out, "%d", load<uint8_t>(p)); break;
    case VYR_TYPE_SMALLINT: result = vyr_output_printf(out, "%d", load<int16_t>(p)); break;
    case VYR_TYPE_SMALLUINT: result = vyr_output_printf(out, "%d", load<uint16_t>(p)); break;
    case VYR_TYPE_INT:
    case VYR_TYPE_LONG: result = vyr_output_printf(out, "%d", load<int32_t>(p)); break;
    case VYR_TYPE_UINT:
    case VYR_TYPE_ULONG: result = vyr_output_printf(out, "%u", load<uint32_t>(p)); break;
    case VYR_TYPE_BIGINT:
    case VYR_TYPE_BIGUINT:
    case VYR_TYPE_FLOAT:
    case VYR_TYPE_DOUBLE: result = print_big_or_floating(out, type, p); break;
    case VYR_TYPE_DATE:
    case VYR_TYPE_TIME:
    case VYR_TYPE_DATETIME: result = print_date_time(out, type, p, "\""); break;
    case VYR_TYPE_IP: {
      char text[16];
      if (vyr_ip_to_text(load<vyr_ip_t>(p), text, sizeof text) != nullptr) {
        result = vyr_output_printf(out, "\"%s\"", text);
      } else {
        result = vyr_output_printf(out, "\"\"");
      }
      break;
    }
    case VYR_TYPE_WCHAR:
    case VYR_TYPE_WSTRING: {
      std::string text;
      size_t units = type == VYR_TYPE_WCHAR ? 1 : static_cast<size_t>(step / 2);
      if (!wide_to_gbk(p, units, &text)) text.clear();
      result = json_string(out, text.data(), text.size());
      break;
    }
    case VYR_TYPE_STRING: {
      const void* nul = std::memchr(p, 0, static_cast<size_t>(step));
      if (nul == nullptr) return VYR_ERR_STRING_LENGTH;
      result = json_string(out, p, static_cast<size_t>(static_cast<const char*>(nul) - p));
      if (result != 0) return result;  // the cursor stays at the string
      break;
    }
    default: break;
  }
  *cursor = p + step;
  return result;
}

namespace {

bool in_range(int64_t value, int32_t type) {
  switch (type) {
    case VYR_TYPE_TINYINT: return value >= -128 && value <= 127;
    case VYR_TYPE_TINYUINT:
    case VYR_TYPE_BYTE_RAW: return value >= 0 && value <= 255;
    case VYR_TYPE_SMALLINT: return value >= -32768 && value <= 32767;
    case VYR_TYPE_SMALLUINT: return value >= 0 && value <= 65535;
    default: return true;
  }
}

// The macro of the entry's group named `text`, or named by the group's name
// in capitals, '_' and the text.
const vyr_macro* group_macro_named(const vyr_metalib* lib, const vyr_entry* entry, const char* text) {
  const vyr_macros_group* group = vyr_get_entry_macros_group(entry);
  if (group == nullptr) return nullptr;
  const vyr_macro* macro = vyr_find_entry_macro_by_name(lib, entry, text);
  if (macro != nullptr) return macro;
  char name[257];
  const char* prefix = vyr_get_group_name(group);
  size_t n = 0;
  for (; prefix[n] != '\0' && n < 256; ++n)
    name[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(prefix[n])));
  if (n < 256) name[n++] = '_';
  for (size_t i = 0; text[i] != '\0' && n < 256; ++i) name[n++] = text[i];
  name[n] = '\0';
  return vyr_find_group_macro_by_name(lib, group, name);
}

bool starts_number(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return std::isdigit(static_cast<unsigned char>(*p)) != 0 || *p == '+' || *p == '-';
}

template <typename T>
void store(void* host, T value) {
  std::memcpy(host, &value, sizeof value);
}

}  // namespace

int32_t vyr_scan_value(const vyr_metalib* lib, const vyr_entry* entry, void* host, int32_t* room, const char* text,
                       int unescape) {
  if (entry == nullptr || host == nullptr || room == nullptr || text == nullptr) return VYR_ERR_ARGUMENT;
  const int32_t type = vyr_get_entry_type(entry);
  const int32_t unit = vyr_get_entry_unit_size(entry);
  if (!is_text_type(type) && *room < unit) return VYR_ERR_HOST_NO_SPACE;
  switch (type) {
    case VYR_TYPE_TINYINT:
    case VYR_TYPE_TINYUINT:
    case VYR_TYPE_BYTE_RAW:
    case VYR_TYPE_SMALLINT:
    case VYR_TYPE_SMALLUINT:
    case VYR_TYPE_INT:
    case VYR_TYPE_LONG: {
      int32_t value = 0;
      const vyr_macro* macro = group_macro_named(lib, entry, text);
      if (macro != nullptr) {
        vyr_get_macro_value(&value, macro);
      } else if (int32_t r = vyr_parse_value(&value, nullptr, lib, text)) {
        return r;
      }
      if (!in_range(value, type)) return VYR_ERR_VALUE_RANGE;
      if (unit == 1) store(host, static_cast<uint8_t>(value));
      else if (unit == 2) store(host, static_cast<uint16_t>(value));
      else store(host, value);
      break;
    }
    case VYR_TYPE_UINT:
    case VYR_TYPE_ULONG: {
      int64_t value = 0;
      const vyr_macro* macro = group_macro_named(lib, entry, text);
      int32_t index = macro == nullptr ? vyr_find_macro_index(lib, text) : -1;
      if (macro == nullptr && index >= 0) macro = vyr_get_macro_by_index(lib, index);
      if (macro != nullptr) {
        int32_t v = 0;
        vyr_get_macro_value(&v, macro);
        value = static_cast<uint32_t>(v);
      } else if (!starts_number(text)) {
        return VYR_ERR_NO_MACRO;
      } else {
        value = vyr_strtoll(text, nullptr, 0);
      }
      if (value < 0 || value > 4294967295LL) return VYR_ERR_VALUE_RANGE;
      store(host, static_cast<uint32_t>(value));
      break;
    }
    case VYR_TYPE_BIGINT: store(host, vyr_strtoll(text, nullptr, 0)); break;
    case VYR_TYPE_BIGUINT: store(host, vyr_strtoull(text, nullptr, 0)); break;
    case VYR_TYPE_DATE: {
      vyr_date_t d;
      if (int32_t r = vyr_date_from_text(&d, text)) return r;
      store(host, d);
      break;
    }
    case VYR_TYPE_TIME: {
      vyr_time_t t;
      if (int32_t r = vyr_time_from_text(&t, text)) return r;
      store(host, t);
      break;
    }
    case VYR_TYPE_DATETIME: {
      vyr_datetime_t dt;
      if (int32_t r = vyr_datetime_from_text(&dt, text)) return r;
      store(host, dt);
      break;
    }
    case VYR_TYPE_FLOAT: store(host, static_cast<float>(std::atof(text))); break;
    case VYR_TYPE_DOUBLE: store(host, std::strtod(text, nullptr)); break;
    case VYR_TYPE_IP: {
      vyr_ip_t ip = 0;
      int32_t r = vyr_ip_from_text(&ip, text);
      store(host, ip);
      if (r != 0) return r;
      break;
    }
    case VYR_TYPE_WCHAR: {
      // GBK characters are one or two bytes; try the shortest prefix that converts.
      std::u16string wide;
      size_t available = strnlen(text, 3);
      bool ok = available == 0;
      for (size_t n = 1; n <= available && !ok; ++n) ok = plat::GbkToUtf16(std::string_view(text, n), &wide);
      if (!ok) return VYR_ERR_VALUE_RANGE;
      store(host, wide.empty() ? char16_t{0} : wide[0]);
      break;
    }
    case VYR_TYPE_STRING: {
      int32_t custom = load_i32(reinterpret_cast<const unsigned char*>(entry) + kEntCustomSize);
      int32_t field = custom != 0 ? custom : *room;
      char* out = static_cast<char*>(host);
      if (unescape == 0) {
        size_t length = std::strlen(text);
        if (static_cast<int64_t>(length) + 1 > field) return VYR_ERR_STRING_LENGTH;
        if (static_cast<int64_t>(length) + 1 > *room) return VYR_ERR_HOST_NO_SPACE;
        std::memcpy(out, text, length + 1);
      } else {
        if (*room <= 0) return VYR_ERR_HOST_NO_SPACE;
        int32_t space = field < *room ? field : *room;
        if (space <= 0) return VYR_ERR_HOST_NO_SPACE;
        size_t written = vyr_unescape(out, text, static_cast<size_t>(space - 1));
        out[written] = '\0';
      }
      *room = field;
      return 0;
    }
    case VYR_TYPE_WSTRING: {
      int32_t custom = load_i32(reinterpret_cast<const unsigned char*>(entry) + kEntCustomSize);
      int32_t field = custom != 0 ? custom : *room;
      if (field > *room) field = *room;
      if (field < 2) return VYR_ERR_HOST_NO_SPACE;
      int32_t size = field;
      int32_t r = vyr_mbs_to_wcs(static_cast<char16_t*>(host), &size, text, field / 2);
      if (r != 0) {
        store(host, char16_t{0});
        return r;
      }
      *room = custom != 0 ? custom : field;
      return 0;
    }
    case VYR_TYPE_MONEY: *room = unit; return 0;
    default: *room = 0; return 0;
  }
  *room = unit;
  return 0;
}

int32_t vyr_mbs_to_wcs(char16_t* wide, int32_t* size, const char* text, int32_t count) {
  if (wide == nullptr || size == nullptr || text == nullptr) return VYR_ERR_WIDE_NO_SPACE;
  std::u16string converted;
  if (!plat::GbkToUtf16(text, &converted)) return VYR_ERR_WIDE_NO_SPACE;
  if ((static_cast<int64_t>(converted.size()) + 1) * 2 > *size) return VYR_ERR_WIDE_NO_SPACE;
  size_t units = converted.size();
  if (count >= 0 && static_cast<size_t>(count) < units) units = static_cast<size_t>(count);
  if (units > 0) std::memcpy(wide, converted.data(), units * 2);
  wide[units] = u'\0';
  *size = static_cast<int32_t>(units * 2 + 2);
  return 0;
}

int32_t vyr_wcs_to_mbs(char* text, int32_t* size, const char16_t* wide) {
  if (text == nullptr || size == nullptr || wide == nullptr) return -1;
  std::u16string_view view(wide);
  std::string converted;
  if (!plat::Utf16ToGbk(view, &converted)) return -1;
  if (static_cast<int64_t>(converted.size()) + 1 > *size) return -1;
  std::memcpy(text, converted.c_str(), converted.size() + 1);
  *size = static_cast<int32_t>(converted.size());
  return 0;
}

char* vyr_wcs_to_mbs_dup(const char16_t* wide, int32_t count) {
  if (wide == nullptr || count < 0) return nullptr;
  std::u16string_view view(wide, vyr_wcsnlen(wide, static_cast<size_t>(count)));
  std::string converted;
  if (!plat::Utf16ToGbk(view, &converted)) return nullptr;
  char* copy = static_cast<char*>(std::malloc(converted.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, converted.c_str(), converted.size() + 1);
  return copy;
}
