// Identities of the calling thread and process.
#pragma once

#include <cstdint>

namespace plat {

// The operating system's id of the calling thread (gettid); unique among the
// live threads of the machine.
uint32_t CurrentThreadId();
// The id of this process (getpid).
uint32_t CurrentProcessId();

}  // namespace plat
