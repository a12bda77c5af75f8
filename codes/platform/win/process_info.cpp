#include <windows.h>

#include "platform/process_info.h"

namespace plat {

// Both read the thread's own block (no system call), so no cache is needed.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace plat
