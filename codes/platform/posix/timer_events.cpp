// Timer events on POSIX: one thread of the layer's serves every event, in
// the order of their due times, from a steady clock.
#include "platform/timer_events.h"
#include "platform/system_parts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/thread.h"

namespace plat {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The device this thread stands for: the multimedia timer's range.
constexpr uint32_t kMinPeriodMs = 1;
constexpr uint32_t kMaxPeriodMs = 1000000;

// Every field is read and written under `mutex_`.
class TimerThread {
 public:
  static TimerThread& Get() {
    // Never destroyed: the thread may still run while the process ends.
    static TimerThread* timers = new TimerThread;
    return *timers;
  }

  uint32_t Start(uint32_t delay_ms, bool periodic, TimerEventCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      started_ = thread_.Start([this] { Run(); });
      if (!started_) return 0;
    }
    Event event;
    event.id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    event.period_ms = periodic ? delay_ms : 0;
    event.due = SteadyClock::now() + std::chrono::milliseconds(delay_ms);
    event.callback = callback;
    events_.push_back(event);
    wake_.notify_all();
    return event.id;
  }

  bool Kill(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i].id == id) {
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }

 private:
  struct Event {
    uint32_t id = 0;
    uint32_t period_ms = 0;  // 0: one-shot
    SteadyClock::time_point due{};
    TimerEventCallback callback = nullptr;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Event* next = nullptr;
      for (Event& e : events_) {
        if (next == nullptr || e.due < next->due) next = &e;
      }
      if (next == nullptr) {
        wake_.wait(lock);
        continue;
      }
      SteadyClock::time_point now = SteadyClock::now();
      if (now < next->due) {
        // A copy: the list may grow (and move) while the lock is released.
        SteadyClock::time_point due = next->due;
        wake_.wait_until(lock, due);
        continue;  // the events may have changed meanwhile
      }
      uint32_t id = next->id;
      TimerEventCallback callback = next->callback;
      if (next->period_ms > 0) {
        next->due += std::chrono::milliseconds(next->period_ms);
        if (next->due < now) next->due = now + std::chrono::milliseconds(next->period_ms);
      } else {
        events_.erase(events_.begin() + (next - events_.data()));
      }
      // The callback may start or kill events and run handlers: never under
      // the lock.
      lock.unlock();
      callback(id);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Event> events_;
  uint32_t next_id_ = 1;
  bool started_ = false;
  Thread thread_;
};

}  // namespace

bool TimerDevicePeriods(uint32_t* min_period_ms, uint32_t* max_period_ms) {
  if (min_period_ms != nullptr) *min_period_ms = kMinPeriodMs;
  if (max_period_ms != nullptr) *max_period_ms = kMaxPeriodMs;
  return true;
}

bool BeginTimerPeriod(uint32_t /*period_ms*/) { return true; }

namespace system_parts {

uint32_t StartTimerEvent(uint32_t delay_ms, uint32_t /*resolution_ms*/, bool periodic, void (*callback)(uint32_t)) {
  if (callback == nullptr || delay_ms > kMaxPeriodMs || (periodic && delay_ms < kMinPeriodMs)) return 0;
  return TimerThread::Get().Start(delay_ms, periodic, callback);
}
}  // namespace system_parts

bool KillTimerEvent(uint32_t event_id) { return event_id != 0 && TimerThread::Get().Kill(event_id); }

}  // namespace plat
