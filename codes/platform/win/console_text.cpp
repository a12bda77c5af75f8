// Console lines in GBK on Windows, through code page 936 (text_encoding_gbk). A character without
// a GBK form becomes one '?' and a GBK byte that does not decode one U+FFFD,
// as on POSIX: the fast path converts the whole text strictly, and only text
// that fails is converted again one character at a time.
#include "platform/console_text.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/text_encoding.h"
#include "platform/text_encoding_gbk.h"

namespace plat {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string ToGbkReplacing(std::u16string_view text) {
  std::string out;
  if (Utf16ToGbk(text, &out)) return out;
  out.clear();
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    const size_t units = IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    if (Utf16ToGbk(text.substr(i, units), &piece)) {
      out += piece;
    } else {
      out.push_back('?');
    }
    i += units;
  }
  return out;
}

// One GBK character starting at text[i]: its byte count (1 or 2) when it
// decodes, 0 when it does not.
size_t DecodeOne(std::string_view text, size_t i, std::u16string* out) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    out->push_back(static_cast<char16_t>(lead));
    return 1;
  }
  std::u16string wide;
  if (GbkToUtf16(text.substr(i, 1), &wide)) {  // 0x80: the euro sign
    *out += wide;
    return 1;
  }
  if (i + 1 < text.size() && GbkToUtf16(text.substr(i, 2), &wide)) {
    *out += wide;
    return 2;
  }
  return 0;
}

std::mutex g_console_lock;

}  // namespace

void WriteConsoleLineGbk(std::string_view utf8_text) {
  std::string line = ToGbkReplacing(Utf8ToUtf16(utf8_text));
  line.push_back('\n');
  std::lock_guard<std::mutex> guard(g_console_lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string GbkToUtf8(std::string_view gbk_text) {
  std::u16string wide;
  if (GbkToUtf16(gbk_text, &wide)) return Utf16ToUtf8(wide);
  wide.clear();
  for (size_t i = 0; i < gbk_text.size();) {
    const size_t used = DecodeOne(gbk_text, i, &wide);
    if (used == 0) {
      wide.push_back(u'\uFFFD');
      i += 1;
    } else {
      i += used;
    }
  }
  return Utf16ToUtf8(wide);
}

}  // namespace plat
