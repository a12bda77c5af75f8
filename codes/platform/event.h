// A waitable event, manual-reset or auto-reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/wait_result.h"

namespace plat {

// Thread-safe. A manual-reset event stays signalled until Reset and releases
// every waiter; an auto-reset event releases one waiter and becomes
// non-signalled again as that waiter returns.
class Event {
 public:
  Event(bool manual_reset, bool initially_signaled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits until signalled or timeout_ms (kInfinite: no limit) has passed on
  // the system's monotonic clock.
  WaitResult Wait(uint32_t timeout_ms);
  bool IsSignaled();

 private:
  const bool manual_reset_;
  bool signaled_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace plat
