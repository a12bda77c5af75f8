#include "platform/process_info.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {
namespace {

// The system call costs far more than a thread-local read; log records and
// timer checks ask for the id often.
thread_local uint32_t t_thread_id = 0;

// A forked child runs on a copy of the forking thread, under a new id.
void ForgetThreadIdInChild() { t_thread_id = 0; }

}  // namespace

uint32_t CurrentThreadId() {
  if (t_thread_id == 0) {
    static const bool registered = (pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild), true);
    (void)registered;
    t_thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
  }
  return t_thread_id;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace plat
