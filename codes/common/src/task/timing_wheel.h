// The timing wheel and the timer objects. Five wheels (256, 64, 64, 64, 64
// slots) with a 10 ms tick; the task manager's main-thread pump advances the
// wheel, so timers run on that thread, before the pump's tasks.
//
// Not thread-safe: the wheel and every timer belong to the thread that first
// used the wheel; other threads post to the main-thread queue and touch
// timers from there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace base {

class TimerImpl;

class TimerMgr {
 public:
  struct Node {
    Node* next = nullptr;
    Node* prev = nullptr;
    uint64_t expiry = 0;  // ms on the monotonic clock
    TimerImpl* owner = nullptr;
  };

  // The wheel, created on first use; its creator becomes its owner thread.
  static TimerMgr& Instance();

  // Arms a node due delay_ms from now that notifies owner. Never null.
  Node* AddTimer(uint32_t delay_ms, TimerImpl* owner);
  // Unlinks node from whatever list holds it and frees it.
  void RemoveTimer(Node* node);
  // Processes the 10 ms ticks that have passed (catching up after a late
  // call) and runs the due timers, oldest first. Callbacks may start, stop,
  // re-arm or destroy any timer; one that throws is logged at ERROR and the
  // other due timers still run. Costs no allocation when nothing is due.
  void Update();

  // Number of armed nodes (tests).
  size_t ArmedCount() const { return armed_; }

  TimerMgr();
  ~TimerMgr();  // frees every node still armed without notifying owners
  TimerMgr(const TimerMgr&) = delete;
  TimerMgr& operator=(const TimerMgr&) = delete;

 private:
  struct Wheel {
    Node* slots = nullptr;  // sentinel heads
    uint32_t count = 0;
    uint32_t cursor = 0;
  };
  void PlaceNode(Node* node, uint32_t delay_ms);
  void Cascade(int wheel, uint64_t now);
  void RunReady();
  void CheckThread() const;

  Wheel wheels_[5];
  uint64_t last_time_;
  Node ready_;  // sentinel of the ready list
  uint32_t tid_;
  size_t armed_ = 0;
};

// One timer record; TimerWrapper owns one.
class TimerImpl {
 public:
  using Callback = std::function<void()>;
  TimerImpl() = default;
  ~TimerImpl();
  TimerImpl(const TimerImpl&) = delete;
  TimerImpl& operator=(const TimerImpl&) = delete;

  // Arms a timer firing every interval_ms, repeat_count times (-1, i.e.
  // 0xFFFFFFFF: until stopped). A repeat count of 0 is refused: nothing is
  // armed and false is returned. Otherwise returns true.
  bool Start(uint32_t interval_ms, Callback callback, uint32_t repeat_count);
  bool StartForever(uint32_t interval_ms, Callback callback) {
    return Start(interval_ms, std::move(callback), 0xFFFFFFFFu);
  }
  bool StartOnce(uint32_t interval_ms, Callback callback) { return Start(interval_ms, std::move(callback), 1); }
  // Stores the interval; a running timer is re-armed with it from now.
  void SetInterval(uint32_t interval_ms);
  // Stops the timer; with clear_callback the callback is dropped too (safe
  // inside the callback itself).
  void Stop(bool clear_callback);
  // Called by the wheel when the node fires.
  void OnTimer();

  uint32_t state() const { return state_; }
  uint32_t repeat_count() const { return repeat_count_; }
  uint32_t interval() const { return interval_; }

 private:
  void Arm();
  void Disarm();

  uint32_t interval_ = 0;
  uint32_t repeat_count_ = 0;
  uint32_t state_ = 0;  // 0 stopped, 1 started, 2 re-armed after a firing
  TimerMgr::Node* node_ = nullptr;
  // Shared so that a firing keeps the callback alive even when the callback
  // stops (clears) or destroys its own timer.
  std::shared_ptr<Callback> callback_;
};

// The timer that callers hold (by std::shared_ptr). All operations must be
// called on the wheel's owner thread.
class TimerWrapper {
 public:
  TimerWrapper();
  ~TimerWrapper();

  // See TimerImpl::Start. The two-argument form fires once.
  bool Start(uint32_t interval_ms, std::function<void()> callback, uint32_t repeat_count);
  bool Start(uint32_t interval_ms, std::function<void()> callback);
  void SetInterval(uint32_t interval_ms);
  void Stop(bool clear_callback = false);
  bool active() const;

  // Fires callback once after interval_ms; the timer frees itself after that
  // firing. REQUIRES: callback is not empty. Returns false when it could not
  // be started.
  static bool SingleShot(uint32_t interval_ms, std::function<void()> callback);

 private:
  std::unique_ptr<TimerImpl> impl_;
  std::function<void()> callback_;
};

}  // namespace base
