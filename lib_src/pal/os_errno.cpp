#include "pal/os_errno.h"

#include <cerrno>

namespace {
thread_local int t_os_errno = 0;
}  // namespace

int os_errno() { return t_os_errno; }

void os_set_errno(int number) { t_os_errno = number; }

int os_errno_from_host(int host_errno) {
  switch (host_errno) {
    case EDEADLK: return OS_EDEADLK;
    case ENAMETOOLONG: return OS_ENAMETOOLONG;
    case ENOLCK: return OS_ENOLCK;
    case ENOSYS: return OS_ENOSYS;
    case ENOTEMPTY: return OS_ENOTEMPTY;
    case ELOOP: return OS_ELOOP;
    default: return host_errno;
  }
}
