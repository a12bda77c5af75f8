// A thread that can be joined with a time limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

// Not thread-safe itself: one owner starts, joins and destroys it.
class Thread {
 public:
  Thread();
  ~Thread();  // joins a finished thread; lets a still running one go (detach)
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread running body. Returns false when the system could not
  // create it (or a test made it fail); the Thread then stays not started.
  // The body and everything it captured are destroyed on the new thread
  // before it counts as finished.
  // REQUIRES: not started before.
  bool Start(std::function<void()> body);

  // Waits up to timeout_ms (kInfinite: no limit) for the thread to finish.
  // True when it finished (or was never started); false on time-out, when the
  // thread goes on running.
  bool Join(uint32_t timeout_ms);

  // Lets the thread run on without an owner.
  void Detach();

  bool started() const { return state_ != nullptr; }
  // The operating system's id of the thread (0 when not started).
  uint32_t thread_id() const { return thread_id_; }
  // True when called on this thread.
  bool IsCurrent() const;

  struct State;  // shared by the owner and the running thread

 private:
  // The system's part of Start: creates the thread, sets state_ and thread_id_. False when the
  // system could not create it.
  bool StartSystemThread(std::function<void()> body);

  std::shared_ptr<State> state_;
  uint32_t thread_id_ = 0;
};

// Lowers the calling thread's scheduling priority below normal, for threads that do
// background work (file writes, reports) for a thread that must keep its pace. A thread
// woken at that priority does not take the processor of a normal thread that woke it. Only
// ever lowers; a second call changes nothing. True when the priority is below normal after
// the call.
bool LowerCurrentThreadPriority();

// Makes the next count calls of Thread::Start fail as if the system had no
// resources. For tests of the callers' failure paths.
void FailNextThreadStartsForTesting(int count);

}  // namespace plat
