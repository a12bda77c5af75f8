#include "cache/data_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "cache/tea.h"
#include "log/logger.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/error_code.h"
#include "platform/file_access.h"
#include "platform/pal_support.h"
#include "platform/process_info.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace ulbo_dvq::common::data_cache {

namespace {

constexpr size_t kHeadSize = 20;

std::mutex g_lock;
std::u16string g_dir;
std::string g_key_text(kDefaultCacheKeyText);

bool IsKnownType(int32_t type) { return type == 1 || type == 2; }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void Key(uint8_t key[16]) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::memcpy(key, g_key_text.data(), 16);
}

uint32_t LastError() { return plat::WindowsErrorFromErrno(errno); }

}  // namespace

void SetLocalCacheDir(std::u16string_view dir) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_dir = std::u16string(dir);
  }
  BASE_LOG_NOTICE("[data_cache]SetLocalCacheDir, dir:{}", plat::Utf16ToUtf8(dir));
}

std::u16string LocalCacheDir() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_dir;
}

bool SetCacheKeyText(std::string_view key_text) {
  if (key_text.size() != 38 || key_text.front() != '{' || key_text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char c = key_text[i];
    const bool hyphen_place = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  g_key_text = std::string(key_text);
  return true;
}

std::string CacheKeyText() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_key_text;
}

std::string CacheFilePath(int32_t type) {
  return plat::NativePath(fmt::format("{}\\cache_data_{}.dat", plat::Utf16ToUtf8(LocalCacheDir()), type));
}

uint64_t LocalMinutesNow() {
  const int64_t now = plat::WallClockSeconds();
  plat::CalendarTime local{};
  int64_t local_seconds = now;
  if (plat::LocalCalendar(now, &local)) {
    local_seconds = DaysFromCivil(local.year + 1900, local.month + 1, local.day) * 86400 + local.hour * 3600 +
                    local.minute * 60 + local.second;
  }
  constexpr int64_t kSeconds1601To1970 = 11644473600;
  return static_cast<uint64_t>(local_seconds + kSeconds1601To1970) / 60;
}

void CacheDataToLocal(int32_t type, uint32_t validity_minutes, const std::string& data) {
  if (!IsKnownType(type)) {
    BASE_LOG_ERROR("[data_cache]CacheDataToLocal, invalid type:{}", type);
    return;
  }
  const std::string path = CacheFilePath(type);
  // The new content is written beside the file and renamed over it, so readers and a failed
  // write never see a cut file. The process id keeps two processes' writes apart.
  const std::string temp_path = fmt::format("{}.{}.tmp", path, plat::CurrentProcessId());
  std::FILE* file = plat::OpenFileStream(temp_path.c_str(), "wb");
  if (file == nullptr) {
    BASE_LOG_ERROR("[data_cache]CacheDataToLocal, CreateFileW failed, file_path:{}, error:{}", path, LastError());
    return;
  }

  uint8_t key[16];
  Key(key);
  std::vector<uint8_t> content(kHeadSize + tea_encrypted_length(data.size()));
  size_t cipher_length = 0;
  tea_encrypt(reinterpret_cast<const uint8_t*>(data.data()), data.size(), key, content.data() + kHeadSize,
              &cipher_length);
  plat::StoreLe32(content.data(), static_cast<uint32_t>(type));
  plat::StoreLe64(content.data() + 4, LocalMinutesNow());
  plat::StoreLe32(content.data() + 12, validity_minutes);
  plat::StoreLe32(content.data() + 16, static_cast<uint32_t>(cipher_length));

  errno = 0;
  const size_t written = std::fwrite(content.data(), 1, content.size(), file);
  bool ok = written == content.size();
  ok = (std::fflush(file) == 0) && ok;
  const uint32_t write_error = LastError();
  ok = (std::fclose(file) == 0) && ok;
  std::error_code rename_error;
  if (ok) std::filesystem::rename(plat::FilePathFromUtf8(temp_path), plat::FilePathFromUtf8(path), rename_error);
  if (!ok || rename_error) {
    std::error_code ignored;
    std::filesystem::remove(plat::FilePathFromUtf8(temp_path), ignored);
    const uint32_t error = rename_error ? plat::WindowsErrorFromErrno(rename_error.value()) : write_error;
    BASE_LOG_ERROR("[data_cache]CacheDataToLocal, write file failed, file_path:{}, write_size:{}, error:{}", path,
                   rename_error ? 0 : written, error);
    return;
  }
  BASE_LOG_NOTICE("[data_cache]CacheDataToLocal, cache data success, type:{}, data_size:{}", type, cipher_length);
}

bool GetLocalCacheData(int32_t type, std::string& out, bool ignore_expiry) {
  if (!IsKnownType(type)) {
    BASE_LOG_ERROR("[data_cache]GetLocalCacheData, invalid type:{}", type);
    return false;
  }
  const std::string path = CacheFilePath(type);
  std::FILE* file = plat::OpenFileStream(path.c_str(), "rb");
  if (file == nullptr) {
    BASE_LOG_ERROR("[data_cache]GetLocalCacheData, CreateFileW failed, file_path:{}, error:{}", path, LastError());
    return false;
  }
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};

  uint8_t head[kHeadSize];
  errno = 0;
  const size_t head_read = std::fread(head, 1, kHeadSize, file);
  if (head_read != kHeadSize) {
    BASE_LOG_ERROR("[data_cache]GetLocalCacheData, read head failed, file_path:{}, read_size:{}, error:{}", path,
                   head_read, LastError());
    return false;
  }
  const uint32_t read_type = plat::LoadLe32(head);
  if (read_type != static_cast<uint32_t>(type)) {
    BASE_LOG_ERROR("[data_cache]GetLocalCacheData, data type error, read_type:{}, require_type:{}", read_type, type);
    return false;
  }
  const int64_t age = static_cast<int64_t>(LocalMinutesNow() - plat::LoadLe64(head + 4));
  if (age > static_cast<int64_t>(plat::LoadLe32(head + 12)) && !ignore_expiry) {
    BASE_LOG_ERROR("[data_cache]GetLocalCacheData, data is out of time");
    return false;
  }

  // The length comes from the file: it may ask for no more than the file holds.
  const uint32_t length = plat::LoadLe32(head + 16);
  std::error_code size_error;
  const uintmax_t file_size = std::filesystem::file_size(plat::FilePathFromUtf8(path), size_error);
  if (size_error || file_size < kHeadSize || length > file_size - kHeadSize) {
    BASE_LOG_ERROR("[data_cache]GetLocalCacheData, read data failed, file_path:{}, read_size:{}, error:{}", path, 0,
                   size_error ? plat::WindowsErrorFromErrno(size_error.value()) : plat::kErrorInvalidParameter);
    return false;
  }
  std::vector<uint8_t> cipher(length);
  errno = 0;
  const size_t data_read = length == 0 ? 0 : std::fread(cipher.data(), 1, length, file);
  if (data_read != length) {
    BASE_LOG_ERROR("[data_cache]GetLocalCacheData, read data failed, file_path:{}, read_size:{}, error:{}", path,
                   data_read, LastError());
    return false;
  }
  uint8_t key[16];
  Key(key);
  std::string plain(length, '\0');
  size_t plain_length = plain.size();
  if (!tea_decrypt(cipher.data(), cipher.size(), key, reinterpret_cast<uint8_t*>(plain.data()), &plain_length)) {
    return false;
  }
  plain.resize(plain_length);
  out = std::move(plain);
  return true;
}

}  // namespace ulbo_dvq::common::data_cache
