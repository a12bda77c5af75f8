#include "log/mem_log_ring.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "log/log_format.h"
#include "platform/debug_output.h"
#include "platform/error_code.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace base {

mem_log::mem_log(uint32_t ring_size) : ring_size_(ring_size) {}

mem_log::~mem_log() {
  Close();
  container_.reset();
}

uint8_t* mem_log::Open(const char16_t* path, bool crypt) {
  Close();
  std::lock_guard<std::mutex> guard(lock_);
  container_ = std::make_shared<log_crypt::LogCrypt>(0, crypt, false);
  std::string native = path ? plat::NativePath(std::u16string_view(path)) : std::string();
  if (path && native.empty()) return nullptr;
  if (!file_.Open(native, file_size())) return nullptr;
  uint8_t* view = file_.data();
  ring_start_ = view + log_crypt::kHeaderSize;
  tail_place_ = ring_start_ + ring_size_;
  const std::string header = container_->Header();
  const std::string tail = container_->Tail();
  std::memcpy(view, header.data(), log_crypt::kHeaderSize);
  std::memcpy(tail_place_, tail.data(), log_crypt::kTailSize);
  return ring_start_;
}

bool mem_log::Write(const log_record& record, std::string_view message) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!container_) return false;
  line_.clear();
  if (record.message.empty()) {
    AppendRecordLine(line_, record);
  } else {
    log_record without_message = record;
    without_message.message.clear();
    AppendRecordLine(line_, without_message);
  }
  if (!container_->Process(line_, &processed_, false)) return false;
  record_bytes_.assign(processed_);
  if (!container_->Process(message, &processed_, false)) return false;
  record_bytes_.append(processed_);
  return AppendLocked(record_bytes_);
}

bool mem_log::Append(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  return AppendLocked(bytes);
}

bool mem_log::AppendLocked(std::string_view bytes) {
  if (!ring_start_ || bytes.empty() || bytes.size() >= ring_size_) return false;
  const auto length = static_cast<uint32_t>(bytes.size());
  if (length < ring_size_ - write_position_) {
    std::memcpy(ring_start_ + write_position_, bytes.data(), length);
    write_position_ += length;
  } else {
    std::memset(ring_start_ + write_position_, ' ', ring_size_ - write_position_);
    std::memcpy(ring_start_, bytes.data(), length);
    write_position_ = length;
    wrapped_ = true;
  }
  return true;
}

bool mem_log::Flush() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!file_.has_file()) {
    plat::DebugOutput(fmt::format("Flush File Error: {}", plat::kErrorInvalidHandle));
    return false;
  }
  if (!file_.Flush()) {
    plat::DebugOutput(fmt::format("Flush File Error: {}", plat::WindowsErrorFromErrno(errno)));
    return false;
  }
  return true;
}

bool mem_log::DumpToFile(const char16_t* path) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string native = path ? plat::NativePath(std::u16string_view(path)) : std::string();
  if (!ring_start_ || native.empty()) {
    plat::DebugOutput(
        fmt::format("DumpToFile Error: {}", ring_start_ ? plat::kErrorInvalidParameter : plat::kErrorInvalidHandle));
    return false;
  }
  // Truncating: a dump over a longer older file must not keep its end.
  std::ofstream out(plat::NativeFilePath(std::u16string_view(path)),
                    std::ios::binary | std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    plat::DebugOutput(fmt::format("DumpToFile Error: {}", plat::WindowsErrorFromErrno(errno)));
    return false;
  }
  auto put = [&out](const uint8_t* p, size_t n) {
    out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
  };
  put(file_.data(), log_crypt::kHeaderSize);
  if (wrapped_) put(ring_start_ + write_position_, ring_size_ - write_position_);
  put(ring_start_, write_position_);
  put(tail_place_, log_crypt::kTailSize);
  out.flush();
  bool ok = static_cast<bool>(out);
  out.close();
  return ok;
}

void mem_log::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  write_position_ = 0;
  wrapped_ = false;
  file_.Close();
  ring_start_ = nullptr;
  tail_place_ = nullptr;
}

uint32_t mem_log::write_position() const {
  std::lock_guard<std::mutex> guard(lock_);
  return write_position_;
}

bool mem_log::wrapped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return wrapped_;
}

}  // namespace base
