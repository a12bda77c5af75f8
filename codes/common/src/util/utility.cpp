#include "util/utility.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <sstream>

#include "platform/file_access.h"
#include "platform/guid.h"
#include "util/path_op.h"

namespace ulbo_dvq::common {

bool WideToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  size_t length = 0;
  for (char16_t unit : in) length += unit <= 0x7F ? 1 : unit <= 0x7FF ? 2 : 3;
  out.reserve(length);
  for (char16_t unit : in) {
    if (unit <= 0x7F) {
      out.push_back(static_cast<char>(unit));
    } else if (unit <= 0x7FF) {
      out.push_back(static_cast<char>(0xC0 | ((unit >> 6) & 0x1F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | ((unit >> 12) & 0x0F)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return true;
}

bool Utf8ToWide(std::string_view in, std::u16string& out) {
  if (in.empty()) {
    out.clear();
    return true;
  }
  std::u16string result;
  result.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    const uint8_t lead = static_cast<uint8_t>(in[pos]);
    size_t length = 1;
    if ((lead & 0xFC) == 0xFC) length = 6;
    else if ((lead & 0xF8) == 0xF8) length = 5;
    else if ((lead & 0xF0) == 0xF0) length = 4;
    else if ((lead & 0xE0) == 0xE0) length = 3;
    else if ((lead & 0xC0) == 0xC0) length = 2;
    if (length > in.size() - pos) return false;
    auto byte = [&](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(in[pos + i])); };
    uint16_t unit;
    if (length == 1) {
      unit = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(lead)));
    } else if (length == 2) {
      unit = static_cast<uint16_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
    } else {
      const size_t b = length - 3;  // the last three bytes give the low 16 bits
      unit = static_cast<uint16_t>(((byte(b) & 0x0F) << 12) | ((byte(b + 1) & 0x3F) << 6) | (byte(b + 2) & 0x3F));
    }
    result.push_back(static_cast<char16_t>(unit));
    pos += length;
  }
  out = std::move(result);
  return true;
}

void ReplaceAll(std::string& text, std::string_view search, std::string_view replacement) {
  if (search.empty()) return;
  const bool restart = replacement.size() < search.size() && replacement.find(search) == std::string_view::npos;
  size_t pos = text.find(search);
  while (pos != std::string::npos) {
    text.replace(pos, search.size(), replacement);
    // Restarting at 0 is what the callers were written against; it can only terminate while
    // each step shortens the text. Nothing before pos - (search.size() - 1) can match anew.
    const size_t from = restart ? (pos >= search.size() - 1 ? pos - (search.size() - 1) : 0) : pos + replacement.size();
    pos = text.find(search, from);
  }
}

uint8_t HexCharValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

bool HexToBytes(std::string_view text, uint8_t* out, size_t count) {
  if (count == 0) return true;
  if (out == nullptr || text.size() / 2 < count) return false;
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint8_t>(HexCharValue(text[2 * i]) * 16 + HexCharValue(text[2 * i + 1]));
  }
  return true;
}

char NibbleToHexChar(uint8_t value) { return "0123456789ABCDEF"[value & 0x0F]; }

bool BytesToHex(std::string& out, const uint8_t* bytes, size_t count) {
  if (count != 0 && bytes == nullptr) return false;
  try {
    out.resize(2 * count);
  } catch (...) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = NibbleToHexChar(static_cast<uint8_t>(bytes[i] >> 4));
    out[2 * i + 1] = NibbleToHexChar(bytes[i]);
  }
  return true;
}

bool HexTextToBytes(std::string_view text, std::string* out, size_t* out_length) {
  std::string bytes((text.size() + 1) / 2, '\0');
  uint8_t current = 0;
  size_t filled = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    uint8_t value;
    if (c >= '0' && c <= '9') value = static_cast<uint8_t>(c - '0');
    else if (c >= 'a' && c <= 'z') value = static_cast<uint8_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'Z') value = static_cast<uint8_t>(c - 'A' + 10);
    else return false;
    current = static_cast<uint8_t>((current << 4) + value);
    if (i % 2 == 1 || i + 1 == text.size()) {
      bytes[filled++] = static_cast<char>(current);
      current = 0;
    }
  }
  if (out_length != nullptr) *out_length = filled;
  if (out != nullptr) *out = std::move(bytes);
  return true;
}

bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {

template <class Char>
Char LowerAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
bool SameText(std::basic_string_view<Char> a, std::basic_string_view<Char> b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ignore_case ? LowerAscii(a[i]) != LowerAscii(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

template <class Char>
bool EndsWithT(std::basic_string_view<Char> text, std::basic_string_view<Char> suffix, bool ic) {
  if (text.size() < suffix.size()) return false;
  return SameText(text.substr(text.size() - suffix.size()), suffix, ic);
}

template <class Char>
bool StartsWithT(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix, bool ic) {
  if (text.size() < prefix.size()) return false;
  return SameText(text.substr(0, prefix.size()), prefix, ic);
}

}  // namespace

bool EndsWith(std::string_view text, std::string_view suffix, bool ignore_case) {
  return EndsWithT(text, suffix, ignore_case);
}
bool EndsWith(std::u16string_view text, std::u16string_view suffix, bool ignore_case) {
  return EndsWithT(text, suffix, ignore_case);
}
bool StartsWith(std::string_view text, std::string_view prefix, bool ignore_case) {
  return StartsWithT(text, prefix, ignore_case);
}
bool StartsWith(std::u16string_view text, std::u16string_view prefix, bool ignore_case) {
  return StartsWithT(text, prefix, ignore_case);
}

bool RandomBytes(void* buffer, size_t count) {
  if (buffer == nullptr) return false;
  static std::once_flag seeded;
  std::call_once(seeded, [] { std::srand(static_cast<unsigned>(std::time(nullptr))); });
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(std::rand() & 0xFF);
  return true;
}

int64_t ParseTimeText(std::string_view text) {
  std::tm parts{};
  std::istringstream stream{std::string(text)};
  stream >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
  if (stream.fail()) return -1;
  parts.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&parts);
  return seconds == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(seconds);
}

bool ReadFileText(std::u16string_view path, std::string& out) {
  std::string native = ToNativePath(path);
  std::FILE* file = plat::OpenFileStream(native.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = false;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
      out.assign(static_cast<size_t>(size), '\0');
      ok = std::fread(out.data(), 1, out.size(), file) == out.size();
    }
  }
  std::fclose(file);
  return ok;
}

bool GuidToText(const Guid& g, std::string& out) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  out = text;
  return true;
}

bool GuidFromText(std::string_view text, Guid& out) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  const std::string_view body = text.substr(1, 36);
  for (size_t i = 0; i < body.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (body[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(body[i]))) return false;
  }
  auto hex = [&](size_t at, size_t digits) {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) v = (v << 4) | HexCharValue(body[at + i]);
    return v;
  };
  Guid g;
  g.Data1 = hex(0, 8);
  g.Data2 = static_cast<uint16_t>(hex(9, 4));
  g.Data3 = static_cast<uint16_t>(hex(14, 4));
  g.Data4[0] = static_cast<uint8_t>(hex(19, 2));
  g.Data4[1] = static_cast<uint8_t>(hex(21, 2));
  for (size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(hex(24 + 2 * i, 2));
  out = g;
  return true;
}

bool CreateGuid(Guid& out) { return plat::CreateGuid(&out); }

bool EscapeText(std::string_view in, std::string& out) {
  std::u16string wide;
  if (!Utf8ToWide(in, wide)) return false;
  std::string result;
  char buffer[8];
  for (char16_t unit : wide) {
    const bool plain = (unit < 0x80 && std::isalnum(static_cast<unsigned char>(unit))) || unit == '*' || unit == '@' ||
                       unit == '-' || unit == '_' || unit == '+' || unit == '.' || unit == '/';
    if (plain) {
      result.push_back(static_cast<char>(unit));
    } else if (unit > 0xFF) {
      std::snprintf(buffer, sizeof buffer, "%%u%04x", static_cast<unsigned>(unit));
      result += buffer;
    } else {
      std::snprintf(buffer, sizeof buffer, "%%%02x", static_cast<unsigned>(unit));
      result += buffer;
    }
  }
  out = std::move(result);
  return true;
}

bool AnsiToWide(std::string_view in, std::u16string& out) { return Utf8ToWide(in, out); }
bool WideToAnsi(std::u16string_view in, std::string& out) { return WideToUtf8(in, out); }
bool AnsiToUtf8(std::string_view in, std::string& out) {
  out.assign(in);
  return true;
}
bool Utf8ToAnsi(std::string_view in, std::string& out) {
  out.assign(in);
  return true;
}

void MaskSeparators(std::string& text) {
  ReplaceAll(text, "\r\n", "#");
  ReplaceAll(text, "\n", "#");
  static const char16_t kWide[] = {0xFF1A, 0x201C, 0x201D, u'|', u'"', u';', 0x3002, u'+', u',', 0xFF0C};
  for (char16_t unit : kWide) {
    std::string narrow;
    WideToUtf8(std::u16string_view(&unit, 1), narrow);
    ReplaceAll(text, narrow, "#");
  }
}

}  // namespace ulbo_dvq::common
