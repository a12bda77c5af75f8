#include "pal/os_sysinfo.h"

#include <cstring>

#include "pal/os_errno.h"
#include "platform/process_control.h"

int os_getpagesize() { return static_cast<int>(plat::PageSize()); }

int os_page_size() { return os_getpagesize(); }

long os_sysconf(int number) {
  switch (number) {
    case 1: return 65535;
    case 2: return 64;
    case 3: return 1000;
    case 4: return -1;
    case 5: return 0;
    case 6: return 255;
    case 7: return -1;
    case 8: return 20;
    case 9: return 3;
    case 10: return 199009;
    default: os_set_errno(OS_EINVAL); return -1;
  }
}

const char* os_ttyname(int descriptor) {
  switch (descriptor) {
    case 0: return "CONIN$";
    case 1:
    case 2: return "CONOUT$";
    default: os_set_errno(OS_ENOTTY); return nullptr;
  }
}

int os_ttyname_r(int descriptor, char* buffer, size_t size) {
  const char* name = os_ttyname(descriptor);
  if (name == nullptr) return -1;
  size_t length = std::strlen(name);
  if (buffer == nullptr || length + 1 > size) {
    os_set_errno(OS_ERANGE);
    return -1;
  }
  std::memcpy(buffer, name, length + 1);
  return 0;
}
