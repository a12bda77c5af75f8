#include "log/expired_files.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

#include "log/logger.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace base {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kHundredNsPerHour = 36000000000LL;

// Last write time in 100-nanosecond units since 1970.
int64_t WriteTime100ns(const fs::path& path) {
  auto file_time = fs::last_write_time(path);
  auto sys_time = std::chrono::file_clock::to_sys(file_time);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sys_time.time_since_epoch()).count() / 100;
}

}  // namespace

void DeleteExpiredFiles(const std::u16string& folder, const std::u16string& name_part, const std::u16string& extension,
                        int32_t max_age_hours, uint64_t max_total_bytes) {
  const std::string folder_text = plat::Utf16ToUtf8(folder);
  try {
    const int64_t now = plat::WallClockNs() / 100;
    BASE_LOG_NOTICE("DeleteExpiredFiles check folder:{}", folder_text);
    const std::string name_utf8 = plat::Utf16ToUtf8(name_part);
    const std::string ext_utf8 = plat::Utf16ToUtf8(extension);

    // Kept files, oldest first; files with equal write times are all kept
    // in the set so that each one counts against the budget.
    std::multimap<int64_t, std::pair<fs::path, uint64_t>> kept;
    uint64_t total = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(plat::NativeFilePath(folder))) {
      const fs::path& path = entry.path();
      const std::string file_name = plat::FilePathToUtf8(path.filename());
      if (file_name.find(name_utf8) == std::string::npos) continue;
      if (plat::FilePathToUtf8(path.extension()) != ext_utf8) continue;
      if (!entry.is_regular_file()) continue;
      const int64_t written = WriteTime100ns(path);
      const int32_t age = static_cast<int32_t>((now - written) / kHundredNsPerHour);
      if (age < max_age_hours) {
        uint64_t size = fs::file_size(path);
        total += size;
        kept.emplace(written, std::make_pair(path, size));
        continue;
      }
      if (plat::IsFileLocked(plat::FilePathToUtf8(path))) continue;  // being written: leave it
      std::error_code ec;
      if (fs::remove(path, ec)) {
        BASE_LOG_NOTICE("DeleteExpiredFiles delete log file[{}] success", plat::FilePathToUtf8(path));
      } else {
        BASE_LOG_NOTICE("DeleteExpiredFiles delete log file[{}] failed:[{}]", plat::FilePathToUtf8(path), ec.value());
      }
    }

    for (auto it = kept.begin(); it != kept.end() && total > max_total_bytes; ++it) {
      const fs::path& path = it->second.first;
      if (plat::IsFileLocked(plat::FilePathToUtf8(path))) continue;
      BASE_LOG_NOTICE("DeleteExpiredFiles DeleteFileW log file[{}]", plat::FilePathToUtf8(path));
      std::error_code ec;
      fs::remove(path, ec);
      total -= it->second.second;
    }
  } catch (const std::exception& e) {
    BASE_LOG_ERROR("DeleteExpiredFiles exception = [{}]", e.what());
  } catch (...) {
    BASE_LOG_ERROR("DeleteExpiredFiles exception = [{}]", "unknown");
  }
}

}  // namespace base
