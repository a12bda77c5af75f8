// The event on Windows. The header's mutex and condition variable are
// winpthreads objects here; libstdc++ for mingw has no clock-selecting
// condition wait and would time a wait_for on the wall clock (a change of the
// system time would stretch it), so timed waits use winpthreads' relative
// wait, which is timed by the system's tick and so follows the monotonic clock.
#include "platform/event.h"

#include <pthread.h>

#include <chrono>

namespace plat {
namespace {

// Waits until ready() or timeout_ms have passed; true when ready.
template <typename Ready>
bool WaitMonotonic(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeout_ms,
                   Ready ready) {
  if (timeout_ms == kInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec relative{};
    relative.tv_sec = static_cast<decltype(relative.tv_sec)>(ns / 1000000000);
    relative.tv_nsec = static_cast<long>(ns % 1000000000);
    pthread_cond_timedwait_relative_np(cv.native_handle(), lock.mutex()->native_handle(), &relative);
  }
  return true;
}

}  // namespace

Event::Event(bool manual_reset, bool initially_signaled)
    : manual_reset_(manual_reset), signaled_(initially_signaled) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
  if (!WaitMonotonic(cv_, lock, timeout_ms, [this] { return signaled_; })) return WaitResult::kTimeout;
  if (!manual_reset_) signaled_ = false;
  return WaitResult::kSignaled;
}

}  // namespace plat
