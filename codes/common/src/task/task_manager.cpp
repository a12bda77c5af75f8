#include "task/task_manager.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <list>
#include <string>
#include <thread>

#include "log/logger.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/process_info.h"
#include "platform/thread.h"
#include "task/timing_wheel.h"

namespace {

constexpr uint32_t kWorkerWaitMs = 200;
constexpr uint32_t kStopWaitMs = 1000;
constexpr size_t kMaxIdleGeneralWorkers = 5;

std::atomic<uint32_t> g_next_worker_id{0};
std::atomic<uint32_t> g_created_workers{0};
const uint32_t g_main_thread_id = plat::CurrentThreadId();

struct AsyncTask {
  Async_task_mgr::Task task;
  uint32_t target;     // 0: any general worker
  uint32_t post_tick;  // TickCount() at posting
  uint32_t delay;      // ms; 0: due at once
};

void RunGuarded(const Async_task_mgr::Task& task, const char* where) {
  try {
    task();
  } catch (const std::exception& e) {
    BASE_LOG_ERROR("[Async_task_mgr]{} task exception:{}", where, e.what());
  } catch (...) {
    BASE_LOG_ERROR("[Async_task_mgr]{} task exception:{}", where, "unknown");
  }
}

}  // namespace

struct Async_task_mgr::WorkingThreadInfo {
  uint32_t id = 0;
  std::atomic<bool> stop{false};
  plat::Event wake{true, false};
  std::string event_name;
  bool dedicated = false;
  bool busy = false;  // guarded by Core::list_lock
  plat::Thread thread;
};

// What the workers share with the manager. Each worker holds a reference, so
// a worker that outlives its stop time-out (or the manager) never touches
// freed memory.
struct Async_task_mgr::Core {
  std::mutex list_lock;     // guards queue, workers and every busy flag
  std::mutex recycle_lock;  // one recycling at a time; taken before list_lock
  std::list<AsyncTask> queue;
  std::vector<std::shared_ptr<WorkingThreadInfo>> workers;
};

namespace {

void WorkThreadProc(std::shared_ptr<Async_task_mgr::Core> core,
                    std::shared_ptr<Async_task_mgr::WorkingThreadInfo> info) {
  // A dedicated worker does background work (a file write, a report) that the host's
  // thread posts in the middle of its frame: below normal priority, the worker it wakes
  // does not take that thread's processor for a time slice.
  if (info->dedicated) plat::LowerCurrentThreadPriority();
  while (!info->stop) {
    info->wake.Wait(kWorkerWaitMs);
    if (info->stop) return;
    Async_task_mgr::Task task;
    {
      std::lock_guard<std::mutex> lock(core->list_lock);
      // Checked again under the lock: a recycler that took this worker out
      // of the list has set stop under the same lock.
      if (info->stop) return;
      const uint32_t now = plat::TickCount();
      auto it = core->queue.begin();
      for (; it != core->queue.end(); ++it) {
        if (it->delay != 0 && now - it->post_tick < it->delay) continue;
        if ((it->target == 0 && !info->dedicated) || it->target == info->id) break;
      }
      if (it == core->queue.end()) {
        info->wake.Reset();
        continue;
      }
      task = std::move(it->task);
      core->queue.erase(it);
      info->busy = true;
    }
    RunGuarded(task, "worker");
    task = nullptr;
    std::lock_guard<std::mutex> lock(core->list_lock);
    info->busy = false;
  }
}

void ClearWorkingThreadInfo(const std::shared_ptr<Async_task_mgr::WorkingThreadInfo>& info) {
  info->stop = true;
  info->wake.Set();
  if (info->thread.IsCurrent()) return;  // a task stopping its own worker
  if (!info->thread.Join(kStopWaitMs)) {
    BASE_LOG_PRINTF(base::kLogError, "[Async_task_mgr]ClearWorkingThreadInfo thread_id:%d,time out",
                    static_cast<int>(info->id));
    info->thread.Detach();
  }
}

}  // namespace

Async_task_mgr& Async_task_mgr::Instance() {
  static Async_task_mgr manager;
  return manager;
}

Async_task_mgr& g_async_task_mgr = Async_task_mgr::Instance();

namespace {
// The logger's housekeeping (the clean-up of expired log files) runs on the
// general pool of any program that has the task manager.
const bool g_log_housekeeping_installed = [] {
  base::SetHousekeepingRunner([](std::function<void()> work) { Async_task_mgr::PostTask(std::move(work), 0); });
  return true;
}();
}  // namespace

Async_task_mgr::Async_task_mgr() : core_(std::make_shared<Core>()) {}

Async_task_mgr::~Async_task_mgr() {
  StopAll();
  std::list<AsyncTask> rest;
  {
    std::lock_guard<std::mutex> lock(core_->list_lock);
    rest.swap(core_->queue);
  }
}

void Async_task_mgr::PostTask(Task task, uint32_t delay_ms) { Instance().QueueTask(std::move(task), delay_ms); }

uint32_t Async_task_mgr::PostTaskToThread(Task task, uint32_t thread_id, uint32_t delay_ms) {
  return Instance().QueueTaskToThread(std::move(task), thread_id, delay_ms);
}

void Async_task_mgr::PostToMainThread(Task task, std::shared_ptr<void> keep_alive) {
  Instance().QueueMainThreadTask(std::move(task), std::move(keep_alive));
}

void Async_task_mgr::ProcessMainThreadTasks() { Instance().RunMainThreadTasks(); }

bool Async_task_mgr::RunInMainThread(Task task, std::shared_ptr<void> keep_alive) {
  if (plat::CurrentThreadId() == g_main_thread_id) {
    if (task) RunGuarded(task, "main");
    return true;
  }
  PostToMainThread(std::move(task), std::move(keep_alive));
  return false;
}

void Async_task_mgr::StopAllThreads() { Instance().StopAll(); }

void Async_task_mgr::QueueTask(Task task, uint32_t delay_ms) {
  if (!task) return;
  RecycleIdleThreads();
  bool idle_found = false;
  {
    std::lock_guard<std::mutex> lock(core_->list_lock);
    core_->queue.push_back(AsyncTask{std::move(task), 0, plat::TickCount(), delay_ms});
    for (const auto& w : core_->workers) {
      if (!w->dedicated && !w->busy) {
        idle_found = true;
        break;
      }
    }
  }
  // At the cap the task waits: a busy worker scans the queue again as soon as
  // its task ends (its wake event is still set).
  if (!idle_found) AppendNewThread(false, GeneralWorkerCap());
  WakeWorkersFor(0);
}

size_t Async_task_mgr::GeneralWorkerCap() {
  static const size_t cap = std::clamp<size_t>(2 * static_cast<size_t>(std::thread::hardware_concurrency()), 8, 32);
  return cap;
}

uint32_t Async_task_mgr::QueueTaskToThread(Task task, uint32_t thread_id, uint32_t delay_ms) {
  if (!task) return thread_id;
  RecycleIdleThreads();
  if (thread_id == 0) {
    thread_id = AppendNewThread(true);
    if (thread_id == 0) {
      // No worker could be made: run the task on the pool rather than never.
      QueueTask(std::move(task), delay_ms);
      return 0;
    }
  }
  {
    std::lock_guard<std::mutex> lock(core_->list_lock);
    core_->queue.push_back(AsyncTask{std::move(task), thread_id, plat::TickCount(), delay_ms});
  }
  WakeWorkersFor(thread_id);
  return thread_id;
}

uint32_t Async_task_mgr::AppendNewThread(bool dedicated, size_t general_limit) {
  auto info = std::make_shared<WorkingThreadInfo>();
  uint32_t os_tid = 0;
  {
    std::lock_guard<std::mutex> lock(core_->list_lock);
    // Counted under the same hold as the append, so concurrent posters never
    // take the pool past the limit together.
    if (!dedicated &&
        static_cast<size_t>(std::count_if(core_->workers.begin(), core_->workers.end(),
                                          [](const auto& w) { return !w->dedicated; })) >= general_limit) {
      return 0;
    }
    info->id = ++g_next_worker_id;
    const uint32_t number = ++g_created_workers;
    char name[256];
    snprintf(name, sizeof name, "%lu_ASYNC_TASK_MGR_EV_%u_", static_cast<unsigned long>(plat::CurrentProcessId()),
             number);
    info->event_name = name;
    info->dedicated = dedicated;
    // A worker whose thread does not exist must not count as idle, or tasks
    // would wait for it for ever: it joins the list only once it runs.
    if (!info->thread.Start([core = core_, info] { WorkThreadProc(core, info); })) {
      info.reset();
    } else {
      core_->workers.push_back(info);
      os_tid = info->thread.thread_id();
    }
  }
  if (!info) {
    BASE_LOG_ERROR("[Async_task_mgr]AppendNewThread failed to create a {} worker", dedicated ? "dedicated" : "general");
    return 0;
  }
  BASE_LOG_PRINTF(base::kLogTrace, "[Async_task_mgr]AppendNewThread task_thread_id:%d, true thread_id:%d",
                  static_cast<int>(info->id), static_cast<int>(os_tid));
  return info->id;
}

void Async_task_mgr::RecycleIdleThreads() {
  std::lock_guard<std::mutex> recycle(core_->recycle_lock);
  std::vector<std::shared_ptr<WorkingThreadInfo>> to_stop;
  {
    // Deciding and taking out happen under one hold of the list lock, and a
    // worker marks itself busy under the same lock: a worker that has just
    // taken a task is never chosen.
    std::lock_guard<std::mutex> lock(core_->list_lock);
    size_t general = 0;
    for (const auto& w : core_->workers) {
      if (!w->dedicated) ++general;
    }
    if (general <= kMaxIdleGeneralWorkers) return;
    size_t wanted = general - kMaxIdleGeneralWorkers;
    for (auto it = core_->workers.begin(); it != core_->workers.end() && to_stop.size() < wanted;) {
      const auto& w = *it;
      if (w->dedicated || w->busy) {
        ++it;
        continue;
      }
      w->stop = true;
      to_stop.push_back(w);
      it = core_->workers.erase(it);
    }
  }
  for (const auto& w : to_stop) ClearWorkingThreadInfo(w);
}

void Async_task_mgr::WakeWorkersFor(uint32_t target) {
  // The events are set after the list lock is released, so the woken workers do
  // not queue up on it behind the poster. No wake-up is lost: a worker resets
  // its event only under the list lock, after a scan that missed the task just
  // appended, so that reset comes before the append and this Set after it.
  std::shared_ptr<WorkingThreadInfo> one;
  std::vector<std::shared_ptr<WorkingThreadInfo>> general;
  {
    std::lock_guard<std::mutex> lock(core_->list_lock);
    for (const auto& w : core_->workers) {
      if (target != 0 && w->id == target) {
        one = w;
        break;
      }
      if (target == 0 && !w->dedicated) general.push_back(w);
    }
  }
  if (one) one->wake.Set();
  for (const auto& w : general) w->wake.Set();
}

void Async_task_mgr::WakeAllThreads() {
  std::lock_guard<std::mutex> lock(core_->list_lock);
  for (const auto& w : core_->workers) w->wake.Set();
}

void Async_task_mgr::StopAll() {
  std::vector<std::shared_ptr<WorkingThreadInfo>> all;
  {
    std::lock_guard<std::mutex> recycle(core_->recycle_lock);
    std::lock_guard<std::mutex> lock(core_->list_lock);
    all.swap(core_->workers);
    for (const auto& w : all) w->stop = true;
  }
  for (const auto& w : all) ClearWorkingThreadInfo(w);
}

bool Async_task_mgr::QueueMainThreadTask(Task task, std::shared_ptr<void> keep_alive) {
  std::lock_guard<std::mutex> lock(main_mutex_);
  bool appended = false;
  if (task) {
    main_tasks_.push_back(std::move(task));
    appended = true;
  }
  if (keep_alive) {
    keep_alive_.push_back(std::move(keep_alive));
    appended = true;
  }
  if (appended) main_pending_.store(true, std::memory_order_release);
  return appended;
}

void Async_task_mgr::TakeInMainThreadTasks() {
  std::vector<Task> tasks;
  std::vector<std::shared_ptr<void>> keep_alive;
  {
    std::lock_guard<std::mutex> lock(main_mutex_);
    tasks.swap(main_tasks_);
    keep_alive.swap(keep_alive_);
    main_pending_.store(false, std::memory_order_relaxed);
  }
  for (Task& task : tasks) main_in_hand_.push_back(std::move(task));
  main_taken_ += tasks.size();
  if (!keep_alive.empty()) main_kept_.push_back(KeptBatch{main_taken_, std::move(keep_alive)});
}

void Async_task_mgr::RunMainThreadTasks() {
  const int64_t start_ns = plat::MonotonicNs();
  base::TimerMgr::Instance().Update();
  if (main_pending_.load(std::memory_order_acquire)) TakeInMainThreadTasks();
  if (main_in_hand_.empty() && main_kept_.empty()) return;
  const int64_t end_ns = start_ns + static_cast<int64_t>(kMainThreadBudgetUs) * 1000;
  size_t run = 0;
  while (!main_in_hand_.empty()) {
    if (run >= kMainThreadMinTasks && plat::MonotonicNs() >= end_ns) break;
    ++run;
    // Out of the list before it runs, so a nested pump never runs it twice.
    Task task = std::move(main_in_hand_.front());
    main_in_hand_.pop_front();
    ++main_run_;
    RunGuarded(task, "main");
  }
  while (!main_kept_.empty() && main_kept_.front().end <= main_run_) main_kept_.pop_front();
}

size_t Async_task_mgr::GeneralWorkerCount() {
  std::lock_guard<std::mutex> lock(core_->list_lock);
  return static_cast<size_t>(
      std::count_if(core_->workers.begin(), core_->workers.end(), [](const auto& w) { return !w->dedicated; }));
}

size_t Async_task_mgr::DedicatedWorkerCount() {
  std::lock_guard<std::mutex> lock(core_->list_lock);
  return static_cast<size_t>(
      std::count_if(core_->workers.begin(), core_->workers.end(), [](const auto& w) { return w->dedicated; }));
}

size_t Async_task_mgr::IdleGeneralWorkerCount() {
  std::lock_guard<std::mutex> lock(core_->list_lock);
  return static_cast<size_t>(std::count_if(core_->workers.begin(), core_->workers.end(),
                                           [](const auto& w) { return !w->dedicated && !w->busy; }));
}

size_t Async_task_mgr::QueuedTaskCount() {
  std::lock_guard<std::mutex> lock(core_->list_lock);
  return core_->queue.size();
}
