#include "pal/os_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pal/os_errno.h"
#include "platform/file_access.h"

namespace {

// The last '\', or without one the last '/'; none without either.
char* LastSeparator(char* path) {
  char* cut = std::strrchr(path, '\\');
  return cut != nullptr ? cut : std::strrchr(path, '/');
}

char* CopyText(const char* text) {
  size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

bool CreatedOrExists(int rc) { return rc == 0 || os_errno() == OS_EEXIST; }

}  // namespace

int os_mkdir(const char* path) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int rc = plat::MakeDirectory(path);
  if (rc != 0) os_set_errno(os_errno_from_host(errno));
  return rc;
}

int os_mkdir_recursive(char* path) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  if (CreatedOrExists(os_mkdir(path))) return 0;
  char* cut = LastSeparator(path);
  if (cut == nullptr) return -1;
  char separator = *cut;
  *cut = '\0';
  int parent = cut == path ? -1 : os_mkdir_recursive(path);
  *cut = separator;
  if (parent != 0) return -1;
  int rc = os_mkdir(path);
  return CreatedOrExists(rc) ? 0 : rc;
}

namespace {

// Runs an in-place folder call on a writable copy of `path`.
int OnCopy(const char* path, int (*in_place)(char*)) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  char* copy = CopyText(path);
  if (copy == nullptr) {
    os_set_errno(OS_ENOMEM);
    return -1;
  }
  int rc = in_place(copy);
  std::free(copy);
  return rc;
}

}  // namespace

int os_mkdir_p(const char* path) { return OnCopy(path, os_mkdir_recursive); }

int os_mkdir_parents(const char* path) { return OnCopy(path, os_mkdir_parents_in_place); }

int os_mkdir_parents_in_place(char* path) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  char* cut = LastSeparator(path);
  if (cut == nullptr) return 0;
  *cut = '\0';
  if (cut == path) return 0;  // the parent is the root
  return os_mkdir_recursive(path);
}

int os_chdir(const char* path) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int rc = plat::ChangeDirectory(path);
  if (rc != 0) os_set_errno(os_errno_from_host(errno));
  return rc;
}

char* os_getcwd(char* buffer, size_t size) {
  if (buffer == nullptr) {
    os_set_errno(OS_EINVAL);
    return nullptr;
  }
  char* result = plat::CurrentDirectory(buffer, size);
  if (result == nullptr) os_set_errno(os_errno_from_host(errno));
  return result;
}
