#include "platform/event.h"

#include <chrono>

namespace plat {

Event::Event(bool manual_reset, bool initially_signaled) : manual_reset_(manual_reset), signaled_(initially_signaled) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Already signalled: no waiter is blocked (each tests the flag under the
    // mutex), so there is nobody to wake.
    if (signaled_) return;
    signaled_ = true;
  }
  if (manual_reset_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

bool Event::IsSignaled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signaled_;
}

WaitResult Event::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return signaled_; };
  if (timeout_ms == kInfinite) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return WaitResult::kTimeout;
  }
  if (!manual_reset_) signaled_ = false;
  return WaitResult::kSignaled;
}

}  // namespace plat
