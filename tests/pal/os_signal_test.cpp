#include "pal/os_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "child_check.h"
#include "pal/os_errno.h"

namespace {

// Signal state is process-wide: every case that raises or changes actions
// runs in a child process.

std::atomic<int> g_calls[32];
std::atomic<uint32_t> g_blocked_inside{0};

void Count(int signal) { ++g_calls[signal]; }

void CountAndReadMask(int signal) {
  ++g_calls[signal];
  os_sigset_t blocked = 0;
  os_sigprocmask(OS_SIG_BLOCK, nullptr, &blocked);
  g_blocked_inside = blocked;
}

os_siginfo g_info;
void ThreeArguments(int signal, os_siginfo* info, void* context) {
  ++g_calls[signal];
  if (info != nullptr) g_info = *info;
  CHILD_CHECK(context == nullptr);
}

TEST(OsSignalDeathTest, DefaultActionEndsTheProcessWithTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        os_raise(OS_SIGUSR1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(10), "");
}

TEST(OsSignalDeathTest, AfterTheFirstMaskCallUnsetActionsFail) {
  EXPECT_CHILD_PASSES({
    CHILD_CHECK(os_sigprocmask(OS_SIG_BLOCK, nullptr, nullptr) == 0);
    CHILD_CHECK(os_raise(OS_SIGUSR1) == -1);
    CHILD_CHECK(os_errno() == OS_EINVAL);
  });
}

TEST(OsSignalDeathTest, ActionChangesRefusedForKillStopAndOutOfRange) {
  EXPECT_CHILD_PASSES({
    os_sigaction_record action{};
    action.handler = OS_SIG_IGN;
    for (int sig : {0, 9, 19, 31, 40, -1}) {
      os_set_errno(0);
      CHILD_CHECK(os_sigaction(sig, &action, nullptr) == -1);
      CHILD_CHECK(os_errno() == OS_EINVAL);
      CHILD_CHECK(os_signal(sig, &Count) == OS_SIG_ERR);
    }
    CHILD_CHECK(os_raise(0) == -1 && os_raise(31) == -1);
  });
}

TEST(OsSignalDeathTest, SignalHandlerRunsOnceThenDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CHILD_CHECK(os_signal(OS_SIGINT, &Count) == OS_SIG_DFL);
        CHILD_CHECK(os_raise(OS_SIGINT) == 0);
        CHILD_CHECK(g_calls[OS_SIGINT] == 1);
        os_raise(OS_SIGINT);  // default now: ends with code 2
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), "");
}

TEST(OsSignalDeathTest, SigactionKeepsHandlerAndReportsThePrevious) {
  EXPECT_CHILD_PASSES({
    os_sigaction_record action{};
    action.handler = &Count;
    CHILD_CHECK(os_sigaction(12, &action, nullptr) == 0);
    CHILD_CHECK(os_raise(12) == 0 && os_raise(12) == 0);
    CHILD_CHECK(g_calls[12] == 2);
    os_sigaction_record three{};
    three.flags = OS_SA_SIGINFO;
    three.info_handler = &ThreeArguments;
    os_sigaction_record old{};
    CHILD_CHECK(os_sigaction(12, &three, &old) == 0);
    CHILD_CHECK(old.handler == &Count);
    CHILD_CHECK(os_raise(12) == 0);
    CHILD_CHECK(g_calls[12] == 3 && g_info.si_signo == 12 && g_info.si_code == 0);
    // The previous action had three arguments: os_signal reports an error value.
    CHILD_CHECK(os_signal(12, OS_SIG_IGN) == OS_SIG_ERR);
    CHILD_CHECK(os_raise(12) == 0);  // ignored
    CHILD_CHECK(g_calls[12] == 3);
  });
}

TEST(OsSignalDeathTest, BlockedSignalRunsWhenUnblocked) {
  EXPECT_CHILD_PASSES({
    os_sigset_t set = 0;
    os_sigaddset(&set, OS_SIGALRM);
    CHILD_CHECK(os_sigprocmask(OS_SIG_BLOCK, &set, nullptr) == 0);
    os_sigaction_record action{};
    action.handler = &Count;
    CHILD_CHECK(os_sigaction(OS_SIGALRM, &action, nullptr) == 0);
    CHILD_CHECK(os_raise(OS_SIGALRM) == 0);
    CHILD_CHECK(g_calls[OS_SIGALRM] == 0);
    os_sigset_t pending = 0;
    CHILD_CHECK(os_sigpending(&pending) == 0 && os_sigismember(&pending, OS_SIGALRM) == 1);
    // Raising another signal does not deliver the blocked one.
    os_sigaction(OS_SIGUSR1, &action, nullptr);
    CHILD_CHECK(os_raise(OS_SIGUSR1) == 0);
    CHILD_CHECK(g_calls[OS_SIGUSR1] == 1 && g_calls[OS_SIGALRM] == 0);
    // Changing the action of a blocked pending signal keeps it pending.
    CHILD_CHECK(os_sigaction(OS_SIGALRM, &action, nullptr) == 0);
    CHILD_CHECK(g_calls[OS_SIGALRM] == 0);
    os_sigset_t old = 0;
    CHILD_CHECK(os_sigprocmask(OS_SIG_UNBLOCK, &set, &old) == 0);
    CHILD_CHECK(old == set);
    CHILD_CHECK(g_calls[OS_SIGALRM] == 1);
    CHILD_CHECK(os_sigpending(&pending) == 0 && pending == 0);
    CHILD_CHECK(os_sigprocmask(7, &set, nullptr) == -1 && os_errno() == OS_EINVAL);
    CHILD_CHECK(os_sigpending(nullptr) == -1 && os_errno() == OS_EFAULT);
  });
}

TEST(OsSignalDeathTest, HandlerMaskHoldsOnlyWhileTheHandlerRuns) {
  EXPECT_CHILD_PASSES({
    os_sigset_t caller = 0;
    os_sigaddset(&caller, 3);
    CHILD_CHECK(os_sigprocmask(OS_SIG_SETMASK, &caller, nullptr) == 0);
    os_sigaction_record action{};
    action.handler = &CountAndReadMask;
    os_sigaddset(&action.mask, 5);
    CHILD_CHECK(os_sigaction(OS_SIGUSR1, &action, nullptr) == 0);
    CHILD_CHECK(os_raise(OS_SIGUSR1) == 0);
    CHILD_CHECK(g_blocked_inside == action.mask);
    os_sigset_t after = 0;
    CHILD_CHECK(os_sigprocmask(OS_SIG_BLOCK, nullptr, &after) == 0);
    CHILD_CHECK(after == caller);
  });
}

void RaiseMaskedInside(int signal) {
  ++g_calls[signal];
  os_raise(5);  // blocked by the handler's mask: pending until the handler ends
  CHILD_CHECK(g_calls[5] == 0);
}

TEST(OsSignalDeathTest, SignalHeldBackByTheHandlerMaskIsDeliveredAfterIt) {
  EXPECT_CHILD_PASSES({
    os_sigaction_record counting{};
    counting.handler = &Count;
    CHILD_CHECK(os_sigaction(5, &counting, nullptr) == 0);
    os_sigaction_record action{};
    action.handler = &RaiseMaskedInside;
    os_sigaddset(&action.mask, 5);
    CHILD_CHECK(os_sigaction(OS_SIGUSR1, &action, nullptr) == 0);
    CHILD_CHECK(os_raise(OS_SIGUSR1) == 0);
    CHILD_CHECK(g_calls[OS_SIGUSR1] == 1 && g_calls[5] == 1);
  });
}

TEST(OsSignalDeathTest, PendingSignal31IsRefusedNotDelivered) {
  EXPECT_CHILD_PASSES({
    os_mark_pending(31);
    os_sigset_t pending = 0;
    CHILD_CHECK(os_sigpending(&pending) == 0 && os_sigismember(&pending, 31) == 1);
    CHILD_CHECK(os_deliver_pending(31) == -1 && os_errno() == OS_EINVAL);
    CHILD_CHECK(os_sigpending(&pending) == 0 && pending == 0);
    CHILD_CHECK(os_deliver_signal(31) == -1);
    os_mark_pending(32);
    CHILD_CHECK(os_errno() == OS_EINVAL);
    // Lowest pending signal first.
    os_sigaction_record counting{};
    counting.handler = &Count;
    os_sigaction(6, &counting, nullptr);
    os_sigaction(4, &counting, nullptr);
    os_mark_pending(6);
    os_mark_pending(4);
    CHILD_CHECK(os_deliver_pending(0) == 0);
    CHILD_CHECK(g_calls[4] == 1 && g_calls[6] == 0);
    CHILD_CHECK(os_deliver_pending(40) == 0 && g_calls[6] == 0);
    CHILD_CHECK(os_deliver_pending(6) == 0 && g_calls[6] == 1);
    CHILD_CHECK(os_deliver_pending(6) == 0 && g_calls[6] == 1);  // no longer pending
  });
}

TEST(OsSignal, SetsAndNames) {
  os_sigset_t set = 5;
  EXPECT_EQ(os_sigemptyset(&set), 0);
  EXPECT_EQ(set, 0u);
  EXPECT_EQ(os_sigfillset(&set), 0);
  EXPECT_EQ(set, 0xFFFFFFFFu);
  EXPECT_EQ(os_sigdelset(&set, 31), 0);
  EXPECT_EQ(os_sigismember(&set, 31), 0);
  EXPECT_EQ(os_sigismember(&set, 0), 1);
  EXPECT_EQ(os_sigismember(&set, 40), 0);
  EXPECT_EQ(os_sigaddset(&set, 32), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  EXPECT_EQ(os_sigaddset(nullptr, 1), -1);
  EXPECT_EQ(os_sigismember(nullptr, 1), -1);
  EXPECT_EQ(os_sigemptyset(nullptr), -1);
  EXPECT_EQ(os_pause(), -1);
  EXPECT_EQ(os_errno(), OS_EINTR);

  EXPECT_STREQ(os_signal_name(14), "Alarm clock");
  EXPECT_STREQ(os_signal_name(31), "SIGUNUSED");
  EXPECT_EQ(os_signal_name(32), nullptr);
  testing::internal::CaptureStderr();
  int n1 = os_psignal(2, "x");
  int n2 = os_psignal(40, "x");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "x: Interrupt\nx: signal 40\n");
  EXPECT_EQ(n1, 13);
  EXPECT_EQ(n2, 13);
}

}  // namespace
