#include "log/log_container.h"

#include "platform/clock.h"

namespace base {
namespace log_crypt {
namespace {

void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

LogCrypt::LogCrypt(uint32_t key_index, bool encrypt, bool compress)
    : encrypt_(encrypt), compress_(compress), key_index_(key_index) {
  // Cipher and compression are not available in this form: the stream is
  // written plain and the header says so.
  encrypt_ = false;
  compress_ = false;
  FillFrame(static_cast<uint32_t>(plat::WallClockSeconds()));
  ready_ = true;
}

LogCrypt::~LogCrypt() = default;

void LogCrypt::FillFrame(uint32_t created) {
  Put16(header_ + 0, 0x9686);
  header_[2] = encrypt_ ? 1 : 0;
  header_[3] = compress_ ? 1 : 0;
  Put32(header_ + 4, created);
  Put32(header_ + 12, kFormatVersion);
  Put32(header_ + 16, key_index_);
  Put16(header_ + 148, 0xB6A6);

  Put16(tail_ + 0, 0x9888);
  Put32(tail_ + 2, created);
  Put16(tail_ + 10, 0xB8A8);
}

bool LogCrypt::Process(std::string_view input, std::string* output, bool /*final*/) {
  if (!ready_ || output == nullptr) return false;
  output->assign(input.data(), input.size());
  return true;
}

std::string LogCrypt::Header() const {
  return std::string(reinterpret_cast<const char*>(header_), kHeaderSize);
}

std::string LogCrypt::Tail() const {
  return std::string(reinterpret_cast<const char*>(tail_), kTailSize);
}

}  // namespace log_crypt
}  // namespace base
