#pragma once
// call_gate: lets calls from other threads into an object through until the object's owner
// closes it, and lets the owner wait until the calls already inside have left. Callers hold
// it by shared pointer, so a call that arrives after the object is gone still finds the gate
// (closed) and touches nothing else.
//
// THREADS. Every member may be called from any thread. Enter never blocks; Close blocks until
// no call is inside, so it must not be called from inside a pass on the same gate.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class call_gate {
 public:
  // One call inside the gate for as long as it lives; false when the gate was closed.
  class pass {
   public:
    explicit pass(std::shared_ptr<call_gate> gate);
    ~pass();
    pass(const pass&) = delete;
    pass& operator=(const pass&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    std::shared_ptr<call_gate> gate_;
    bool entered_ = false;
  };

  // Refuses every later pass, then waits until the passes already given have ended. Safe to
  // call again.
  void Close();
  bool closed() const;

 private:
  bool Enter();
  void Leave();

  mutable std::mutex lock_;
  std::condition_variable drained_;
  uint32_t inside_ = 0;
  bool closed_ = false;
};
