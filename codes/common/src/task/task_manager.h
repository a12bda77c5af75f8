// The task manager: runs callables on a pool of general worker threads, on
// dedicated workers addressed by id, or on the thread that pumps the
// main-thread queue (in the plugin, the host's frame thread). The pump also
// advances the timing wheel first, so timers and main-thread tasks share that
// thread.
//
// One manager exists per process (g_async_task_mgr); the static operations
// work on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Async_task_mgr {
 public:
  using Task = std::function<void()>;

  // Queues task for any general worker (only general workers are woken);
  // due delay_ms after posting (0: at once). Before queueing, idle general workers beyond five are stopped;
  // after queueing, a new general worker is made when none is idle and fewer
  // than GeneralWorkerCap() exist; otherwise the task waits in the queue for
  // the next worker that is free (the queue is taken from the front).
  // REQUIRES: task is not empty.
  static void PostTask(Task task, uint32_t delay_ms = 0);

  // Queues task for the worker with thread_id only, and wakes only that
  // worker. thread_id 0 makes a new dedicated worker first (it runs below
  // normal priority, plat::LowerCurrentThreadPriority); returns the id used
  // (keep it for later posts). An
  // id that no worker has is accepted; its tasks never run. Tasks of one
  // worker run one after another in queue order (a delayed task not yet due
  // is overtaken). Returns 0 when thread_id was 0 and no worker could be
  // made; the task then goes to the general pool.
  // REQUIRES: task is not empty.
  static uint32_t PostTaskToThread(Task task, uint32_t thread_id, uint32_t delay_ms = 0);

  // Queues task for the next main-thread pump, with keep_alive (may be
  // empty), which is held until that pump has run its whole batch. An empty
  // task is not queued; a non-empty keep_alive is held even then.
  static void PostToMainThread(Task task, std::shared_ptr<void> keep_alive = nullptr);

  // The pump: advances the timing wheel (its due timers run here), then takes
  // in every task queued before this call and runs them in queue order: the
  // first kMainThreadMinTasks in any case (so a pump always makes progress and
  // a small batch is never split by a slow moment), then more until
  // kMainThreadBudgetUs have passed since the pump began. Tasks left over run first at the
  // next pump, still in order; none is dropped. Tasks queued meanwhile wait
  // for the next pump. A batch's keep-alive objects (those queued before one
  // pump took the batch in) are released once the batch's last task has run.
  // A task that throws is logged at ERROR and the batch goes on. Costs no
  // lock and no allocation when nothing is queued and no timer is due.
  // REQUIRES: always called from the same thread.
  static void ProcessMainThreadTasks();

  // On the thread that loaded the library: runs task now, returns true.
  // Elsewhere: PostToMainThread, returns false.
  static bool RunInMainThread(Task task, std::shared_ptr<void> keep_alive = nullptr);

  // Stops every worker (each gets up to 1000 ms to end; one that does not is
  // logged and let go) and empties the worker list.
  static void StopAllThreads();

  // The process-wide manager.
  static Async_task_mgr& Instance();

  // The most general workers that exist at once: twice the hardware threads,
  // no fewer than 8 and no more than 32. Dedicated workers do not count.
  static size_t GeneralWorkerCap();

  // The time one pump may spend on main-thread tasks, in microseconds: the
  // frame's share, so a burst of posts spreads over several frames.
  static constexpr uint32_t kMainThreadBudgetUs = 1000;
  static constexpr size_t kMainThreadMinTasks = 4;

  // A manager of its own (tests); the process-wide one is g_async_task_mgr.
  Async_task_mgr();
  ~Async_task_mgr();  // StopAllThreads; queued tasks are destroyed unrun
  Async_task_mgr(const Async_task_mgr&) = delete;
  Async_task_mgr& operator=(const Async_task_mgr&) = delete;

  // Members behind the static operations.
  void QueueTask(Task task, uint32_t delay_ms);
  uint32_t QueueTaskToThread(Task task, uint32_t thread_id, uint32_t delay_ms);
  bool QueueMainThreadTask(Task task, std::shared_ptr<void> keep_alive);
  void RunMainThreadTasks();
  void StopAll();
  // Sets every worker's wake event, so each scans the queue now (tests that
  // move a fake clock use it instead of waiting for the 200 ms time-out).
  void WakeAllThreads();

  // Counts of the worker list (for tests and diagnostics).
  size_t GeneralWorkerCount();
  size_t DedicatedWorkerCount();
  size_t IdleGeneralWorkerCount();
  size_t QueuedTaskCount();
  // Main-thread tasks taken in by a pump and not yet run (pump thread only).
  size_t LeftOverMainThreadTaskCount() const { return main_in_hand_.size(); }

  struct Core;
  struct WorkingThreadInfo;

 private:
  void RecycleIdleThreads();
  // Sets the wake event of the workers that may take a task for target: the
  // worker with that id, or (0) every general worker. A worker that may not
  // take it is left to sleep.
  void WakeWorkersFor(uint32_t target);
  // Makes a worker; a general one only while fewer than general_limit exist.
  // Returns its id, or 0 when none was made.
  uint32_t AppendNewThread(bool dedicated, size_t general_limit = SIZE_MAX);
  // Moves the queued main-thread tasks and keep-alive objects behind those
  // the pump holds (pump thread only).
  void TakeInMainThreadTasks();

  std::shared_ptr<Core> core_;
  // Main-thread queue; main_mutex_ is never held with the core's locks.
  std::mutex main_mutex_;
  std::vector<Task> main_tasks_;
  std::vector<std::shared_ptr<void>> keep_alive_;
  // Set under main_mutex_ whenever either list is non-empty, so that an
  // empty pump takes no lock.
  std::atomic<bool> main_pending_{false};
  // The pump's own, touched only by the pumping thread: tasks taken in and
  // not yet run, and each batch's keep-alive objects with the count of tasks
  // taken in up to the end of that batch (released once that many have run).
  struct KeptBatch {
    uint64_t end;
    std::vector<std::shared_ptr<void>> keep_alive;
  };
  std::deque<Task> main_in_hand_;
  std::deque<KeptBatch> main_kept_;
  uint64_t main_taken_ = 0;
  uint64_t main_run_ = 0;
};

// The process-wide manager (the same object as Async_task_mgr::Instance()).
extern Async_task_mgr& g_async_task_mgr;
