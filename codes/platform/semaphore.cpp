#include "platform/semaphore.h"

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
  auto ready = [this] { return count_ > 0; };
  if (timeout_ms == kInfinite) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return WaitResult::kTimeout;
  }
  --count_;
  return WaitResult::kSignaled;
}

int32_t Semaphore::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace plat
