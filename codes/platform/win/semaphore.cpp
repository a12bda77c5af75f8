// The semaphore on Windows. As for the event (see win/event.cpp), timed
// waits go through winpthreads' relative wait so that they follow the
// monotonic clock, not the wall clock.
#include "platform/semaphore.h"

#include <pthread.h>

#include <chrono>

namespace plat {

Semaphore::Semaphore(int32_t initial, int32_t maximum) : maximum_(maximum), count_(initial) {}

bool Semaphore::Release(int32_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count <= 0 || count > maximum_ - count_) return false;
    count_ += count;
  }
  if (count == 1) {
    cv_.notify_one();
  } else {
    cv_.notify_all();
  }
  return true;
}

WaitResult Semaphore::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeout_ms == kInfinite) {
    cv_.wait(lock, [this] { return count_ > 0; });
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (count_ <= 0) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) return WaitResult::kTimeout;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec relative{};
      relative.tv_sec = static_cast<decltype(relative.tv_sec)>(ns / 1000000000);
      relative.tv_nsec = static_cast<long>(ns % 1000000000);
      pthread_cond_timedwait_relative_np(cv_.native_handle(), mutex_.native_handle(), &relative);
    }
  }
  --count_;
  return WaitResult::kSignaled;
}

int32_t Semaphore::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace plat
