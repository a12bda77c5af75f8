// Waitable kernel objects that a thread can wait for several at a time: auto-reset events
// and auto-reset waitable timers (on POSIX an eventfd and a timerfd, waited for with poll; on
// Windows an auto-reset event and a synchronization timer, waited for with
// WaitForMultipleObjects).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/native_handle.h"
#include "platform/wait_result.h"

namespace plat {

// One object that owns one system object. Thread-safe: Set, Start and the waits may come from
// any thread; Close must not race with a wait on the same object (owners keep it alive with
// a shared pointer while they wait).
class WaitableObject {
 public:
  enum class Kind { kEvent, kTimer };

  // An auto-reset event, not signalled. Null when the system has no descriptor left.
  static std::unique_ptr<WaitableObject> CreateAutoResetEvent();
  // An auto-reset timer, not started. Null when the system has no descriptor left.
  static std::unique_ptr<WaitableObject> CreateAutoResetTimer();

  ~WaitableObject();
  WaitableObject(const WaitableObject&) = delete;
  WaitableObject& operator=(const WaitableObject&) = delete;

  Kind kind() const { return kind_; }
  bool is_open() const { return handle_.valid(); }

  // Event: signals it (one waiter takes the signal). False for a timer or a closed object.
  bool Set();
  // Timer: first signal after due_ms (0: at once), then every period_ms (0: once). Each
  // signal is taken by one waiter; signals that pile up while nobody waits count as one.
  // False for an event, a closed object, or when the system refuses.
  bool Start(uint32_t due_ms, uint32_t period_ms);
  // Takes a pending signal without waiting. True when there was one.
  bool TryTake();
  // Closes the system object. False when already closed or the system reports a failure (the
  // object counts as closed either way).
  bool Close();

 private:
  friend int WaitForObjects(const std::vector<WaitableObject*>& objects, bool wait_all, uint32_t timeout_ms);
  WaitableObject(Kind kind, NativeHandle handle) : kind_(kind), handle_(handle) {}

  Kind kind_;
  NativeHandle handle_;
};

// Waits until one of `objects` is signalled (wait_all false) or every one of them is
// (wait_all true), or timeout_ms (kInfinite: no limit) has passed. Signals are taken as the
// wait ends: the one object's (the first in list order when several are ready), or every
// object's for wait_all. Returns the index of the object that ended the wait (0 for
// wait_all), -1 on time-out, -2 on failure (a null or closed object, or a failed poll).
// An empty list just waits for the time-out. Windows: at most 64 objects, and each once in a
// wait_all list (more objects, or one twice, fails with -2).
int WaitForObjects(const std::vector<WaitableObject*>& objects, bool wait_all, uint32_t timeout_ms);

}  // namespace plat
