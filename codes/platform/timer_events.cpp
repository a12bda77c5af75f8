#include "platform/timer_events.h"

#include <atomic>

#include "platform/system_parts.h"

namespace plat {
namespace {

std::atomic<int> g_failures_left{0};

// True when a test asked this call to fail.
bool TakeFailure() {
  int left = g_failures_left.load();
  while (left > 0) {
    if (g_failures_left.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

uint32_t StartTimerEvent(uint32_t delay_ms, uint32_t resolution_ms, bool periodic, TimerEventCallback callback) {
  if (TakeFailure()) return 0;
  return system_parts::StartTimerEvent(delay_ms, resolution_ms, periodic, callback);
}

void FailNextTimerEventsForTesting(int count) { g_failures_left.store(count > 0 ? count : 0); }

}  // namespace plat
