#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/process_info.h"
#include "platform/thread.h"
#include "task/task_manager.h"
#include "task/timing_wheel.h"

namespace {

using namespace std::chrono_literals;

// Waits (real time, bounded) until pred holds.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A gate that tasks wait on until the test opens it.
struct Gate {
  plat::Event open{true, false};
  std::atomic<int> waiting{0};
  void Pass() {
    ++waiting;
    open.Wait(10000);
    --waiting;
  }
};

TEST(TaskManagerTest, PoolTaskRunsOnAWorker) {
  Async_task_mgr mgr;
  std::atomic<uint32_t> ran_on{0};
  mgr.QueueTask([&] { ran_on = plat::CurrentThreadId(); }, 0);
  ASSERT_TRUE(WaitFor([&] { return ran_on != 0; }));
  EXPECT_NE(ran_on.load(), plat::CurrentThreadId());
  EXPECT_EQ(mgr.GeneralWorkerCount(), 1u);
}

TEST(TaskManagerTest, DedicatedWorkersRunOnlyTheirOwnTasksInOrder) {
  Async_task_mgr mgr;
  std::mutex m;
  std::vector<std::pair<uint32_t, int>> seen;  // (os thread, value)
  auto record = [&](int v) {
    return [&, v] {
      std::lock_guard<std::mutex> lock(m);
      seen.emplace_back(plat::CurrentThreadId(), v);
    };
  };
  const uint32_t a = mgr.QueueTaskToThread(record(1), 0, 0);
  const uint32_t b = mgr.QueueTaskToThread(record(101), 0, 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  for (int i = 2; i <= 20; ++i) {
    EXPECT_EQ(mgr.QueueTaskToThread(record(i), a, 0), a);
    EXPECT_EQ(mgr.QueueTaskToThread(record(100 + i), b, 0), b);
  }
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(m);
    return seen.size() == 40;
  }));
  EXPECT_EQ(mgr.DedicatedWorkerCount(), 2u);
  EXPECT_EQ(mgr.GeneralWorkerCount(), 0u);
  std::set<uint32_t> threads_a, threads_b;
  int last_a = 0, last_b = 100;
  for (auto [tid, v] : seen) {
    if (v < 100) {
      threads_a.insert(tid);
      EXPECT_EQ(v, last_a + 1);
      last_a = v;
    } else {
      threads_b.insert(tid);
      EXPECT_EQ(v, last_b + 1);
      last_b = v;
    }
  }
  EXPECT_EQ(threads_a.size(), 1u);
  EXPECT_EQ(threads_b.size(), 1u);
  EXPECT_NE(*threads_a.begin(), *threads_b.begin());
}

// A post wakes only the workers that may take its task: a due delayed task of another
// dedicated worker waits for that worker's own 200 ms time-out instead of running at once.
TEST(TaskManagerTest, PostToOneWorkerLeavesTheOthersAsleep) {
  plat::ScopedFakeClock clock;
  Async_task_mgr mgr;
  std::atomic<int> other_ran{0};
  std::atomic<int> target_ran{0};
  const uint32_t other = mgr.QueueTaskToThread([] {}, 0, 0);
  const uint32_t target = mgr.QueueTaskToThread([] {}, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return mgr.QueuedTaskCount() == 0; }));
  // Queued while not due: the other worker scans, finds nothing it may take and sleeps again
  // for up to 200 ms from here.
  mgr.QueueTaskToThread([&] { ++other_ran; }, other, 500);
  std::this_thread::sleep_for(10ms);
  clock.AdvanceMs(500);
  mgr.QueueTaskToThread([&] { ++target_ran; }, target, 0);
  ASSERT_TRUE(WaitFor([&] { return target_ran.load() == 1; }));
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(other_ran.load(), 0);
  // Its time-out still finds the task.
  EXPECT_TRUE(WaitFor([&] { return other_ran.load() == 1; }, 1000ms));
}

// Dedicated workers run below normal priority; general workers keep the poster's: the threads'
// nice values on POSIX, their scheduling priorities on Windows.
TEST(TaskManagerTest, DedicatedWorkersRunBelowNormalPriority) {
  Async_task_mgr mgr;
#ifdef _WIN32
  auto priority_of_this_thread = [] { return GetThreadPriority(GetCurrentThread()); };
#else
  auto priority_of_this_thread = [] {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  };
#endif
  const int poster = priority_of_this_thread();
  std::atomic<int> dedicated{-100};
  std::atomic<int> general{-100};
  mgr.QueueTaskToThread([&] { dedicated = priority_of_this_thread(); }, 0, 0);
  mgr.QueueTask([&] { general = priority_of_this_thread(); }, 0);
  ASSERT_TRUE(WaitFor([&] { return dedicated.load() != -100 && general.load() != -100; }));
#ifdef _WIN32
  EXPECT_EQ(poster, THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(dedicated.load(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  EXPECT_GT(dedicated.load(), std::min(poster, 18));  // a higher nice value: a lower priority
  EXPECT_GE(dedicated.load(), 10);
#endif
  EXPECT_EQ(general.load(), poster);
}

TEST(TaskManagerTest, DelayedTasksRunOnFakeTimeAndDoNotHoldBackLaterOnes) {
  plat::ScopedFakeClock clock;
  Async_task_mgr mgr;
  std::mutex m;
  std::vector<std::string> order;
  auto record = [&](const char* what) {
    return [&, what] {
      std::lock_guard<std::mutex> lock(m);
      order.emplace_back(what);
    };
  };
  const uint32_t id = mgr.QueueTaskToThread(record("delayed"), 0, 500);
  mgr.QueueTaskToThread(record("now"), id, 0);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.size() == 1;
  }));
  clock.AdvanceMs(499);
  mgr.WakeAllThreads();
  std::this_thread::sleep_for(30ms);
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "now");
  }
  clock.AdvanceMs(1);
  mgr.WakeAllThreads();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.size() == 2;
  }));
  EXPECT_EQ(order[1], "delayed");
}

TEST(TaskManagerTest, DelayedPoolTaskIsNoticedByTheWorkersTimeOut) {
  // Real clock: a 100 ms delay is seen within the 200 ms wait of an idle
  // worker, without any further post.
  Async_task_mgr mgr;
  std::atomic<bool> ran{false};
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ran_at;
  mgr.QueueTask(
      [&] {
        ran_at = std::chrono::steady_clock::now();
        ran = true;
      },
      100);
  ASSERT_TRUE(WaitFor([&] { return ran.load(); }, 2000ms));
  EXPECT_GE(ran_at - start, 100ms);
  EXPECT_LT(ran_at - start, 1500ms);  // about 300 ms on an idle machine
}

TEST(TaskManagerTest, NewGeneralWorkerOnlyWhenNoneIsIdle) {
  Async_task_mgr mgr;
  Gate gate;
  mgr.QueueTask([&] { gate.Pass(); }, 0);
  ASSERT_TRUE(WaitFor([&] { return gate.waiting == 1; }));
  EXPECT_EQ(mgr.GeneralWorkerCount(), 1u);
  mgr.QueueTask([&] { gate.Pass(); }, 0);  // the only worker is busy
  ASSERT_TRUE(WaitFor([&] { return gate.waiting == 2; }));
  EXPECT_EQ(mgr.GeneralWorkerCount(), 2u);
  gate.open.Set();
  ASSERT_TRUE(WaitFor([&] { return mgr.IdleGeneralWorkerCount() == 2; }));
  std::atomic<int> ran{0};
  mgr.QueueTask([&] { ++ran; }, 0);  // one is idle: no new worker
  ASSERT_TRUE(WaitFor([&] { return ran == 1; }));
  EXPECT_EQ(mgr.GeneralWorkerCount(), 2u);
}

TEST(TaskManagerTest, RecyclingKeepsFiveIdleGeneralWorkersAndNeverStopsBusyOnes) {
  Async_task_mgr mgr;
  constexpr int kWorkers = 8;
  std::vector<std::unique_ptr<plat::Event>> gates;
  for (int i = 0; i < kWorkers; ++i) gates.push_back(std::make_unique<plat::Event>(true, false));
  std::atomic<int> waiting{0};
  for (int i = 0; i < kWorkers; ++i) {
    plat::Event* gate = gates[i].get();
    mgr.QueueTask(
        [&waiting, gate] {
          ++waiting;
          gate->Wait(10000);
          --waiting;
        },
        0);
    ASSERT_TRUE(WaitFor([&] { return waiting == i + 1; }));
  }
  EXPECT_EQ(mgr.GeneralWorkerCount(), 8u);  // busy workers are never recycled
  // Seven busy, one idle: recycling wants three, may stop only the idle one,
  // and the post then needs a new worker.
  gates[0]->Set();
  ASSERT_TRUE(WaitFor([&] { return mgr.IdleGeneralWorkerCount() == 1; }));
  std::atomic<int> ran{0};
  mgr.QueueTask([&] { ++ran; }, 0);
  EXPECT_EQ(mgr.GeneralWorkerCount(), 8u);
  ASSERT_TRUE(WaitFor([&] { return ran == 1; }));
  for (auto& g : gates) g->Set();
  ASSERT_TRUE(WaitFor([&] { return mgr.IdleGeneralWorkerCount() == 8; }));
  // All eight idle: the next post stops three and keeps five.
  mgr.QueueTask([&] { ++ran; }, 0);
  EXPECT_EQ(mgr.GeneralWorkerCount(), 5u);
  ASSERT_TRUE(WaitFor([&] { return ran == 2; }));
  EXPECT_EQ(mgr.GeneralWorkerCount(), 5u);
}

TEST(TaskManagerTest, BurstOfBlockingTasksStaysWithinTheCapAndAllRun) {
  const size_t cap = Async_task_mgr::GeneralWorkerCap();
  ASSERT_GE(cap, 8u);
  ASSERT_LE(cap, 32u);
  const int burst = static_cast<int>(cap) * 3;
  Gate gate;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::mutex started_mutex;
  std::vector<int> started;
  Async_task_mgr mgr;
  // Opened however the test ends, so no task outlives what it uses.
  struct Opener {
    Gate& gate;
    ~Opener() { gate.open.Set(); }
  } opener{gate};
  auto post = [&](int i) {
    mgr.QueueTask(
        [&, i] {
          {
            std::lock_guard<std::mutex> lock(started_mutex);
            started.push_back(i);
          }
          const int now = ++running;
          for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
          }
          gate.Pass();
          --running;
        },
        0);
  };
  // Each of the first cap posts finds every worker busy; the rest come at once.
  for (int i = 0; i < static_cast<int>(cap); ++i) {
    post(i);
    ASSERT_TRUE(WaitFor([&] { return gate.waiting == i + 1; }));
  }
  for (int i = static_cast<int>(cap); i < burst; ++i) post(i);
  std::this_thread::sleep_for(50ms);  // room for any worker beyond the cap to appear
  EXPECT_EQ(mgr.GeneralWorkerCount(), cap);
  EXPECT_EQ(gate.waiting, static_cast<int>(cap));
  EXPECT_EQ(mgr.QueuedTaskCount(), static_cast<size_t>(burst) - cap);
  gate.open.Set();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(started_mutex);
    return started.size() == static_cast<size_t>(burst) && running == 0;
  }));
  EXPECT_LE(peak.load(), static_cast<int>(cap));
  EXPECT_LE(mgr.GeneralWorkerCount(), cap);
  {
    std::lock_guard<std::mutex> lock(started_mutex);
    std::vector<int> sorted = started;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < burst; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);  // each ran once
  }
  // Dedicated workers are not counted: one can still be made at the cap.
  std::atomic<bool> dedicated_ran{false};
  EXPECT_NE(mgr.QueueTaskToThread([&] { dedicated_ran = true; }, 0, 0), 0u);
  ASSERT_TRUE(WaitFor([&] { return dedicated_ran.load(); }));
}

TEST(TaskManagerTest, TaskForAnUnknownWorkerNeverRuns) {
  Async_task_mgr mgr;
  std::atomic<bool> ran{false};
  EXPECT_EQ(mgr.QueueTaskToThread([&] { ran = true; }, 99999, 0), 99999u);
  std::atomic<bool> other{false};
  mgr.QueueTask([&] { other = true; }, 0);
  ASSERT_TRUE(WaitFor([&] { return other.load(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran);
  EXPECT_EQ(mgr.QueuedTaskCount(), 1u);
}

TEST(TaskManagerTest, ThrowingTasksAreCaughtAndTheWorkerGoesOn) {
  Async_task_mgr mgr;
  const uint32_t id = mgr.QueueTaskToThread([] { throw std::runtime_error("boom"); }, 0, 0);
  mgr.QueueTaskToThread([] { throw 42; }, id, 0);
  std::atomic<bool> after{false};
  mgr.QueueTaskToThread([&] { after = true; }, id, 0);
  ASSERT_TRUE(WaitFor([&] { return after.load(); }));

  std::vector<int> order;
  mgr.QueueMainThreadTask([&] { order.push_back(1); }, nullptr);
  mgr.QueueMainThreadTask([] { throw std::logic_error("main boom"); }, nullptr);
  mgr.QueueMainThreadTask([&] { order.push_back(3); }, nullptr);
  mgr.RunMainThreadTasks();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(TaskManagerTest, FailedThreadCreationLeavesNoPhantomWorker) {
  Async_task_mgr mgr;
  std::atomic<int> ran{0};
  plat::FailNextThreadStartsForTesting(1);
  mgr.QueueTask([&] { ++ran; }, 0);
  EXPECT_EQ(mgr.GeneralWorkerCount(), 0u);
  // The next post finds no idle worker and makes one, which runs both.
  mgr.QueueTask([&] { ++ran; }, 0);
  ASSERT_TRUE(WaitFor([&] { return ran == 2; }));
  EXPECT_EQ(mgr.GeneralWorkerCount(), 1u);

  // A dedicated worker that cannot be made: the task still runs, on the pool.
  plat::FailNextThreadStartsForTesting(1);
  std::atomic<bool> dedicated_task{false};
  EXPECT_EQ(mgr.QueueTaskToThread([&] { dedicated_task = true; }, 0, 0), 0u);
  ASSERT_TRUE(WaitFor([&] { return dedicated_task.load(); }));
  EXPECT_EQ(mgr.DedicatedWorkerCount(), 0u);
}

TEST(TaskManagerTest, WorkerThatOutlivesItsStopTimeOutIsLetGoSafely) {
  std::atomic<bool> finished{false};
  plat::Event release(true, false);
  {
    Async_task_mgr mgr;
    std::atomic<bool> started{false};
    mgr.QueueTask(
        [&] {
          started = true;
          release.Wait(5000);
          finished = true;
        },
        0);
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    auto t0 = std::chrono::steady_clock::now();
    mgr.StopAll();
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 990ms);
    EXPECT_LT(waited, 3000ms);
    EXPECT_EQ(mgr.GeneralWorkerCount(), 0u);
    EXPECT_FALSE(finished);
  }
  // The manager is gone; the worker finishes its task and ends on its own.
  release.Set();
  ASSERT_TRUE(WaitFor([&] { return finished.load(); }));
  std::this_thread::sleep_for(20ms);
}

TEST(MainThreadQueueTest, BatchOrderNestedPostsAndKeepAlive) {
  Async_task_mgr mgr;
  std::vector<int> order;
  auto keep = std::make_shared<int>(7);
  std::weak_ptr<int> weak_keep = keep;
  bool keep_alive_during_batch = false;
  mgr.QueueMainThreadTask([&] { order.push_back(1); }, std::move(keep));
  mgr.QueueMainThreadTask(
      [&] {
        order.push_back(2);
        mgr.QueueMainThreadTask([&] { order.push_back(4); }, nullptr);  // next pump
      },
      nullptr);
  mgr.QueueMainThreadTask(
      [&] {
        order.push_back(3);
        keep_alive_during_batch = !weak_keep.expired();
      },
      nullptr);
  mgr.RunMainThreadTasks();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(keep_alive_during_batch);
  EXPECT_TRUE(weak_keep.expired());
  mgr.RunMainThreadTasks();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainThreadQueueTest, EmptyTaskIsRefusedButItsKeepAliveIsHeldForOnePump) {
  Async_task_mgr mgr;
  auto keep = std::make_shared<int>(1);
  std::weak_ptr<int> weak = keep;
  EXPECT_TRUE(mgr.QueueMainThreadTask(nullptr, std::move(keep)));
  EXPECT_FALSE(mgr.QueueMainThreadTask(nullptr, nullptr));
  EXPECT_FALSE(weak.expired());
  mgr.RunMainThreadTasks();
  EXPECT_TRUE(weak.expired());
}

TEST(MainThreadQueueTest, PostsFromOtherThreadsAllRunInPostingOrderPerThread) {
  Async_task_mgr mgr;
  std::vector<int> seen;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) mgr.QueueMainThreadTask([&seen, t, i] { seen.push_back(t * 1000 + i); }, nullptr);
    });
  }
  for (int round = 0; round < 1000 && seen.size() < 1000; ++round) {
    mgr.RunMainThreadTasks();
    std::this_thread::sleep_for(100us);
  }
  for (auto& p : posters) p.join();
  mgr.RunMainThreadTasks();
  ASSERT_EQ(seen.size(), 1000u);
  int last[4] = {-1, -1, -1, -1};
  for (int v : seen) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST(MainThreadQueueTest, TimersRunBeforeTheQueuedTasksOfThePump) {
  plat::ScopedFakeClock clock;
  Async_task_mgr mgr;
  mgr.RunMainThreadTasks();  // the wheel catches up with the fake clock
  std::vector<std::string> order;
  auto timer = std::make_shared<base::TimerWrapper>();
  ASSERT_TRUE(timer->Start(20, [&] { order.push_back("timer"); }));
  mgr.QueueMainThreadTask([&] { order.push_back("task"); }, nullptr);
  clock.AdvanceMs(30);
  mgr.RunMainThreadTasks();
  EXPECT_EQ(order, (std::vector<std::string>{"timer", "task"}));
}

// Tasks that take time on a fake clock: one pump runs the minimum, then only
// as many as fit in its budget; the rest run at later pumps in order, timers
// still come first, and a batch's keep-alive lives until its last task has run.
TEST(MainThreadQueueTest, PumpStopsAtItsBudgetAndLeavesTheRestInOrder) {
  constexpr int64_t kBudgetMs = Async_task_mgr::kMainThreadBudgetUs / 1000;
  static_assert(kBudgetMs >= 1);
  constexpr size_t kMin = Async_task_mgr::kMainThreadMinTasks;
  struct Case {
    int every;  // every this many tasks, one takes the whole budget (0: none)
    size_t per_pump;
  };
  const Case cases[] = {
      {0, 40},    // free tasks: the whole batch at once
      {10, 10},   // up to the task that spends the budget
      {1, kMin},  // each spends it: the minimum still runs
  };
  // One clock for all cases, ahead of any fake time earlier tests left the
  // process-wide wheel at: the wheel never sees time go back.
  plat::ScopedFakeClock clock;
  clock.AdvanceMs(60 * 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.every);
    Async_task_mgr mgr;
    mgr.RunMainThreadTasks();  // the wheel catches up with the fake clock
    std::vector<int> order;
    auto keep = std::make_shared<int>(1);
    std::weak_ptr<int> weak_keep = keep;
    for (int i = 0; i < 40; ++i) {
      mgr.QueueMainThreadTask(
          [&, i] {
            order.push_back(i);
            if (c.every != 0 && (i + 1) % c.every == 0) clock.AdvanceMs(kBudgetMs);
          },
          i == 0 ? std::move(keep) : nullptr);
    }
    int timer_runs = 0;
    base::TimerWrapper timer;
    ASSERT_TRUE(timer.Start(
        10, [&] { order.push_back(-1 - timer_runs++); }, 0xFFFFFFFFu));
    size_t pumps = 0;
    bool late_posted = false;
    while (order.size() < 40 + 1 + static_cast<size_t>(timer_runs) && pumps < 100) {
      const size_t before = order.size();
      const int timers_before = timer_runs;
      clock.AdvanceMs(20);  // the timer falls due at every pump
      mgr.RunMainThreadTasks();
      ++pumps;
      ASSERT_GE(timer_runs, timers_before + 1) << "the wheel runs at every pump";
      const size_t tasks_run = order.size() - before - static_cast<size_t>(timer_runs - timers_before);
      if (pumps == 1) {
        EXPECT_EQ(tasks_run, c.per_pump);
      }
      EXPECT_GE(tasks_run, 1u);
      EXPECT_LE(tasks_run, c.per_pump);
      if (!late_posted) {
        // Posted after the first pump: runs after every task left over.
        mgr.QueueMainThreadTask([&] { order.push_back(100); }, nullptr);
        late_posted = true;
      }
      const bool batch_done = std::count_if(order.begin(), order.end(), [](int v) { return v >= 0 && v < 40; }) == 40;
      EXPECT_EQ(weak_keep.expired(), batch_done);
    }
    timer.Stop();
    std::vector<int> tasks;
    for (int v : order) {
      if (v >= 0) tasks.push_back(v);
    }
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(i);
    expected.push_back(100);
    EXPECT_EQ(tasks, expected);
    EXPECT_EQ(order.front(), -1) << "the first pump's timer runs before its tasks";
    EXPECT_EQ(mgr.LeftOverMainThreadTaskCount(), 0u);
  }
}

TEST(GlobalManagerTest, StaticOperationsUseTheProcessWideManager) {
  std::atomic<bool> pooled{false};
  Async_task_mgr::PostTask([&] { pooled = true; });
  ASSERT_TRUE(WaitFor([&] { return pooled.load(); }));
  std::atomic<bool> dedicated{false};
  uint32_t id = Async_task_mgr::PostTaskToThread([&] { dedicated = true; }, 0);
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return dedicated.load(); }));
  bool main_ran = false;
  Async_task_mgr::PostToMainThread([&] { main_ran = true; });
  Async_task_mgr::ProcessMainThreadTasks();
  EXPECT_TRUE(main_ran);
  // This is the thread that loaded the program.
  bool now = false;
  EXPECT_TRUE(Async_task_mgr::RunInMainThread([&] { now = true; }));
  EXPECT_TRUE(now);
  std::atomic<bool> from_other{false};
  bool queued = true;
  std::thread([&] { queued = Async_task_mgr::RunInMainThread([&] { from_other = true; }); }).join();
  EXPECT_FALSE(queued);
  EXPECT_FALSE(from_other);
  Async_task_mgr::ProcessMainThreadTasks();
  EXPECT_TRUE(from_other);
  EXPECT_EQ(&g_async_task_mgr, &Async_task_mgr::Instance());
  Async_task_mgr::StopAllThreads();
  EXPECT_EQ(Async_task_mgr::Instance().GeneralWorkerCount(), 0u);
}

}  // namespace
