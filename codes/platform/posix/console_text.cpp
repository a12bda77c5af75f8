#include "platform/console_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace plat {

namespace {

// Converts with iconv; an input byte sequence that cannot be converted is replaced by
// `replacement` and skipped (one byte at a time for bad input, one character for unmappable).
std::string Convert(const char* to, const char* from, std::string_view text, std::string_view replacement,
                    size_t unit_of_unmappable) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2 + 4);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[256];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      out.append(replacement);
      // EILSEQ: skip the offending character; EINVAL: an incomplete sequence at the end.
      size_t skip = errno == EILSEQ ? unit_of_unmappable : in_left;
      if (errno == EILSEQ && unit_of_unmappable == 0) {
        // Skip one whole UTF-8 character.
        unsigned char lead = static_cast<unsigned char>(*in);
        skip = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      }
      if (skip > in_left) skip = in_left;
      in += skip;
      in_left -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

std::mutex g_console_lock;

}  // namespace

void WriteConsoleLineGbk(std::string_view utf8_text) {
  std::string line = Convert("GBK", "UTF-8", utf8_text, "?", 0);
  line.push_back('\n');
  std::lock_guard<std::mutex> guard(g_console_lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string GbkToUtf8(std::string_view gbk_text) { return Convert("UTF-8", "GBK", gbk_text, "\xEF\xBF\xBD", 1); }

}  // namespace plat
