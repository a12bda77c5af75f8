#include "platform/text_encoding_gbk.h"

#include <iconv.h>

#include <bit>
#include <cerrno>

namespace plat {

namespace {

const char* Utf16Name() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

// Runs one whole conversion; false on any input that does not convert.
bool Convert(const char* to, const char* from, const char* in, size_t in_left, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[256];
  bool ok = true;
  char* src = const_cast<char*>(in);
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cd, &src, &in_left, &dst, &dst_left);
    out->append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  if (ok) {
    // Flush any shift state (none for these encodings, but cheap).
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) ok = false;
    out->append(buffer, static_cast<size_t>(dst - buffer));
  }
  iconv_close(cd);
  if (!ok) out->clear();
  return ok;
}

}  // namespace

bool GbkToUtf16(std::string_view gbk_text, std::u16string* out) {
  out->clear();
  std::string bytes;
  if (!Convert(Utf16Name(), "GBK", gbk_text.data(), gbk_text.size(), &bytes)) return false;
  out->resize(bytes.size() / 2);
  if (!out->empty()) __builtin_memcpy(out->data(), bytes.data(), out->size() * 2);
  return true;
}

bool Utf16ToGbk(std::u16string_view text, std::string* out) {
  return Convert("GBK", Utf16Name(), reinterpret_cast<const char*>(text.data()), text.size() * 2, out);
}

}  // namespace plat
