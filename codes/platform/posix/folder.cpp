#include "platform/folder.h"

#include <sys/stat.h>

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/error_code.h"
#include "platform/windows_path.h"

namespace plat {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

uint32_t CreateFolderTree(std::u16string_view path) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return kErrorPathNotFound;
  if (IsFolder(native)) return kErrorAlreadyExists;
  if (Exists(native)) return kErrorDirectory;
  // Create each missing component from the root down.
  size_t pos = 0;
  while (true) {
    pos = native.find('/', pos + 1);
    std::string part = native.substr(0, pos);
    if (!part.empty() && !IsFolder(part)) {
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        return WindowsErrorFromErrno(errno);
      }
      if (!IsFolder(part)) return kErrorDirectory;
    }
    if (pos == std::string::npos) break;
  }
  return kErrorSuccess;
}

std::filesystem::path TempFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  return folder;
}

// mkdtemp: made atomically, for this user alone (0700).
std::filesystem::path NewTemporaryFolder(std::string_view prefix) {
  std::string pattern = (TempFolder() / (std::string(prefix) + "_XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::filesystem::path();
  return pattern;
}

}  // namespace plat
