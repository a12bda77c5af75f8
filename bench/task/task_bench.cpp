// One main-thread pump with nothing queued and no timer due, with a count of
// heap allocations per pump; and, for scale, a pump that runs one task.
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "task/task_manager.h"
#include "task/timing_wheel.h"

namespace {

void BM_ProcessMainThreadTasks_Idle(benchmark::State& state) {
  Async_task_mgr::ProcessMainThreadTasks();  // creates the wheel
  // An armed timer far in the future, as a live wheel would hold.
  base::TimerWrapper far;
  far.Start(3600 * 1000, [] {});
  const uint64_t before = qel_test::AllocationCount();
  for (auto _ : state) Async_task_mgr::ProcessMainThreadTasks();
  state.counters["allocs_per_pump"] = benchmark::Counter(static_cast<double>(qel_test::AllocationCount() - before) /
                                                         static_cast<double>(state.iterations()));
}

void BM_ProcessMainThreadTasks_OneTask(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    Async_task_mgr::PostToMainThread([&n] { ++n; });
    Async_task_mgr::ProcessMainThreadTasks();
  }
  benchmark::DoNotOptimize(n);
}

BENCHMARK(BM_ProcessMainThreadTasks_Idle);
BENCHMARK(BM_ProcessMainThreadTasks_OneTask);

}  // namespace

BENCHMARK_MAIN();
