#include "platform/console_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace plat {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// A converter for one direction, opened at its first use and kept: opening one looks the code
// pages up anew each time, which costs more than converting a console line. One caller at a
// time uses the kept one; a caller that finds it in use opens one of its own rather than wait.
class SharedConverter {
 public:
  constexpr SharedConverter(const char* to, const char* from) : to_(to), from_(from) {}
  ~SharedConverter() {
    if (opened_ && cd_ != kNoConverter) iconv_close(cd_);
  }
  SharedConverter(const SharedConverter&) = delete;
  SharedConverter& operator=(const SharedConverter&) = delete;

  // A converter in its initial shift state for the lifetime of one Use object; kNoConverter
  // when none could be opened.
  class Use {
   public:
    explicit Use(SharedConverter& shared) : shared_(shared), hold_(shared.lock_, std::try_to_lock) {
      if (hold_) {
        if (!shared_.opened_ || shared_.cd_ == kNoConverter) {
          shared_.cd_ = iconv_open(shared_.to_, shared_.from_);
          shared_.opened_ = true;
        }
        cd_ = shared_.cd_;
        if (cd_ != kNoConverter) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      } else {
        cd_ = iconv_open(shared_.to_, shared_.from_);
        own_ = true;
      }
    }
    ~Use() {
      if (own_ && cd_ != kNoConverter) iconv_close(cd_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    iconv_t get() const { return cd_; }

   private:
    SharedConverter& shared_;
    std::unique_lock<std::mutex> hold_;
    iconv_t cd_ = kNoConverter;
    bool own_ = false;
  };

 private:
  const char* const to_;
  const char* const from_;
  std::mutex lock_;
  // Guarded by lock_; cd_ is meaningful once opened_ is set.
  bool opened_ = false;
  iconv_t cd_ = nullptr;
};

SharedConverter g_to_gbk("GBK", "UTF-8");
SharedConverter g_from_gbk("UTF-8", "GBK");

// Converts with iconv; an input byte sequence that cannot be converted is replaced by
// `replacement` and skipped (one byte at a time for bad input, one character for unmappable).
std::string Convert(SharedConverter& converter, std::string_view text, std::string_view replacement,
                    size_t unit_of_unmappable) {
  SharedConverter::Use use(converter);
  iconv_t cd = use.get();
  if (cd == kNoConverter) return std::string(text);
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
  return out;
}

std::mutex g_console_lock;

}  // namespace

void WriteConsoleLineGbk(std::string_view utf8_text) {
  std::string line = Convert(g_to_gbk, utf8_text, "?", 0);
  line.push_back('\n');
  std::lock_guard<std::mutex> guard(g_console_lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string GbkToUtf8(std::string_view gbk_text) { return Convert(g_from_gbk, gbk_text, "\xEF\xBF\xBD", 1); }

}  // namespace plat
