#include "pal/os_ident.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "pal/os_errno.h"

namespace {

std::atomic<int32_t> g_uid{42};
std::atomic<int32_t> g_euid{42};
std::atomic<int32_t> g_gid{42};
std::atomic<int32_t> g_egid{42};

int Store(std::atomic<int32_t>& word, int32_t id) {
  if (id == -1) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  word.store(id);
  return 0;
}

void StoreUnlessUnchanged(std::atomic<int32_t>& word, int32_t id) {
  if (id != -1) word.store(id);
}

// Copies the user name into a buffer of `size` bytes.
int CopyUserName(char* buffer, size_t size) {
  const char* name = os_getenv_username();
  if (name == nullptr) {
    os_set_errno(OS_ENOSYS);
    return -1;
  }
  size_t length = std::strlen(name);
  if (length + 1 > size) {
    os_set_errno(OS_ENOMEM);
    return -1;
  }
  std::memcpy(buffer, name, length + 1);
  return 0;
}

}  // namespace

int32_t os_getuid() { return g_uid.load(); }
int32_t os_geteuid() { return g_euid.load(); }
int32_t os_getgid() { return g_gid.load(); }
int32_t os_getegid() { return g_egid.load(); }

int os_setuid(int32_t id) { return Store(g_uid, id); }
int os_seteuid(int32_t id) { return Store(g_euid, id); }
int os_setgid(int32_t id) { return Store(g_gid, id); }
int os_setegid(int32_t id) { return Store(g_egid, id); }

int os_setreuid(int32_t real, int32_t effective) {
  StoreUnlessUnchanged(g_uid, real);
  StoreUnlessUnchanged(g_euid, effective);
  return 0;
}

int os_setregid(int32_t real, int32_t effective) {
  StoreUnlessUnchanged(g_gid, real);
  StoreUnlessUnchanged(g_egid, effective);
  return 0;
}

const char* os_getenv_username() { return std::getenv("USERNAME"); }

char* os_cuserid(char* buffer) {
  if (buffer == nullptr) {
    os_set_errno(OS_EINVAL);
    return nullptr;
  }
  return CopyUserName(buffer, 9) == 0 ? buffer : nullptr;
}

int os_getlogin_r(char* buffer, size_t size) {
  if (buffer == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  return CopyUserName(buffer, size);
}
