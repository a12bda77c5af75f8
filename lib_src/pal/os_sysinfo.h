// Fixed system values and console device names of the base library's
// operating-system layer.
#pragma once

#include <cstddef>

// The memory page size in bytes; os_page_size is the same call.
int os_getpagesize();
int os_page_size();

// Fixed values by number: 1 -> 65535, 2 -> 64, 3 -> 1000, 4 -> -1, 5 -> 0,
// 6 -> 255, 7 -> -1, 8 -> 20, 9 -> 3, 10 -> 199009; any other number gives
// -1 with OS_EINVAL.
long os_sysconf(int number);

// The console device of a descriptor: 0 "CONIN$", 1 and 2 "CONOUT$"; any
// other gives none with OS_ENOTTY.
const char* os_ttyname(int descriptor);
// The same name copied into buffer: 0, or -1 with OS_ENOTTY for another
// descriptor or OS_ERANGE when the name and its NUL do not fit `size`.
int os_ttyname_r(int descriptor, char* buffer, size_t size);
