#include "pal/os_link.h"

#include <cstring>
#include <string>

#include "pal/os_errno.h"
#include "platform/byte_order.h"
#include "platform/file_access.h"
#include "platform/shell_link_file.h"

namespace {

constexpr int kMaxLinkPath = 256;
constexpr int kMaxSteps = 11;
constexpr uint32_t kShellLinkHeaderSize = 76;

bool EndsWithLnk(const std::string& path) { return path.size() >= 4 && path.compare(path.size() - 4, 4, ".lnk") == 0; }

// Errno for a load that failed: a file whose first 32-bit value is not a
// shell link's header size is no link at all.
void SetLoadFailure(plat::FileHandle file, uint32_t result) {
  if (result == plat::kComNoLinkObject) {
    os_set_errno(OS_ESTALE);
    return;
  }
  if (result == plat::kComFail || result == plat::kComAccessDenied) {
    uint8_t head[4] = {};
    bool read = plat::SeekFile(file, 0, 0) == 0 && plat::ReadFile(file, head, 4) == 4;
    if (!read || plat::LoadLe32(head) != kShellLinkHeaderSize) {
      os_set_errno(OS_EINVAL);
      return;
    }
  }
  os_errno_from_hresult(result);
}

int CreateLinkOrFail(const char* target, const char* link_path) {
  if (os_create_link(target, link_path) == 1) return 0;
  // The reason is os_create_link's own; it is kept as it stands.
  if (os_errno() == 0) os_set_errno(OS_EIO);
  return -1;
}

}  // namespace

int os_create_link(const char* target, const char* link_path) {
  if (target == nullptr || link_path == nullptr) {
    os_set_errno(OS_EINVAL);
    return 0;
  }
  if (std::strlen(target) >= 261 || std::strlen(link_path) > kMaxLinkPath) {
    os_set_errno(OS_ENAMETOOLONG);
    return 0;
  }
  std::string file = std::string(link_path) + ".lnk";
  uint32_t result = plat::SaveShellLink(file.c_str(), target);
  if (result != plat::kComOk) {
    if (result == plat::kComNoLinkObject) {
      os_set_errno(OS_ESTALE);
    } else {
      os_errno_from_hresult(result);
      if (os_errno() == 0) os_set_errno(OS_ESTALE);
    }
    return 0;
  }
  os_set_errno(0);
  return 1;
}

int os_symlink(const char* target, const char* link_path) { return CreateLinkOrFail(target, link_path); }

int os_link(const char* target, const char* link_path) { return CreateLinkOrFail(target, link_path); }

int os_read_link(char* path) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return 0;
  }
  if (path[0] == '\0') return 1;
  std::string own(path, strnlen(path, OS_LINK_MAX));
  std::string file = EndsWithLnk(own) ? own : own + ".lnk";

  plat::FileHandle handle =
      plat::OpenFile(file.c_str(), plat::kFileAccessRead, plat::FileDisposition::kOpenExisting, false);
  if (handle == plat::kInvalidFileHandle) {
    uint32_t error = plat::LastFileError();
    os_errno_from_win32(error);
    if (error != 2) return 0;
    if (file == own || !plat::PathExists(own.c_str()) || plat::IsDirectory(own.c_str())) {
      os_set_errno(OS_EINVAL);
      return 0;
    }
    handle = plat::OpenFile(own.c_str(), plat::kFileAccessRead, plat::FileDisposition::kOpenExisting, false);
    if (handle == plat::kInvalidFileHandle) {
      os_errno_from_win32(plat::LastFileError());
      return 0;
    }
    file = own;
  }

  // The handle stays open while the link is loaded by name: the file that
  // opened is the one read, and its first bytes tell a file that is no link.
  std::string target;
  uint32_t result = plat::LoadShellLink(file.c_str(), &target);
  if (result != plat::kComOk) {
    SetLoadFailure(handle, result);
    plat::CloseFile(handle);
    return 0;
  }
  plat::CloseFile(handle);
  if (target.empty()) {
    os_set_errno(OS_EINVAL);
    return 0;
  }
  std::memcpy(path, target.c_str(), target.size() + 1);
  os_set_errno(0);
  return 1;
}

int os_resolve_links(char* path) {
  os_set_errno(0);
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int followed = 0;
  for (int step = 1;; ++step) {
    if (step > kMaxSteps) {
      os_set_errno(OS_ELOOP);
      return -1;
    }
    bool empty = path[0] == '\0';
    if (os_read_link(path) == 0) break;
    if (!empty) ++followed;
  }
  if (followed > 0 && os_errno() == OS_EINVAL) os_set_errno(0);
  return os_errno() != 0 ? -1 : 0;
}

int os_readlink(const char* path, char* buffer, size_t size) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  size_t length = strnlen(path, OS_LINK_MAX + 1);
  if (length >= 261) {
    os_set_errno(OS_ENAMETOOLONG);
    return -1;
  }
  char chain[OS_LINK_MAX + 1];
  std::memcpy(chain, path, length + 1);
  if (os_resolve_links(chain) != 0) return -1;
  size_t result = std::strlen(chain);
  if (buffer == nullptr || result + 1 > size) {
    os_set_errno(OS_ENAMETOOLONG);
    return -1;
  }
  std::memcpy(buffer, chain, result + 1);
  os_set_errno(0);
  return static_cast<int>(result);
}
