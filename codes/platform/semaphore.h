// A counting semaphore with a maximum count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/wait_result.h"

namespace plat {

// Thread-safe.
class Semaphore {
 public:
  // REQUIRES: 0 <= initial <= maximum, maximum > 0.
  Semaphore(int32_t initial, int32_t maximum);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds count (> 0) to the semaphore. Fails, changing nothing, when the
  // count would pass the maximum.
  bool Release(int32_t count = 1);
  // Takes one count, waiting up to timeout_ms (kInfinite: no limit; 0: only
  // looks) for one to be there.
  WaitResult Wait(uint32_t timeout_ms);
  int32_t count();

 private:
  const int32_t maximum_;
  int32_t count_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace plat
