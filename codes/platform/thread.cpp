#include "platform/thread.h"

namespace plat {
namespace {
std::atomic<int> g_fail_starts{0};
}  // namespace

bool Thread::Start(std::function<void()> body) {
  if (state_) return false;
  int fail = g_fail_starts.load();
  while (fail > 0) {
    if (g_fail_starts.compare_exchange_weak(fail, fail - 1)) return false;
  }
  return StartSystemThread(std::move(body));
}

void FailNextThreadStartsForTesting(int count) { g_fail_starts = count; }

}  // namespace plat
