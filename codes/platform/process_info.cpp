#include "platform/process_info.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

uint32_t CurrentThreadId() {
  // The system call costs far more than a thread-local read; log records and
  // timer checks ask for the id often.
  thread_local const uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
  return tid;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace plat
