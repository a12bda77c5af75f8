/*
 * Exercises the time, sleep and interval timer calls of the pal layer. Conversions are checked
 * against a fake wall clock or fixed inputs, while sleeps are measured with the steady clock, with
 * margins for scheduling. Alerts are the one way here to end a sleep early, and they are queued
 * per thread. The timer cases that arm a timer to fire run in child processes, because a tick
 * raises an emulated signal for the whole process; there a handler bumps an atomic counter that
 * the child's main thread reads after sleeping.
 */
#include "pal/os_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "child_check.h"
#include "pal/os_errno.h"
#include "pal/os_signal.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/timer_events.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so 19.9 ms reads as 19. Lower bounds in the tests therefore sit
// slightly below the time asked for.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(OsTime, TimeOfDayFromSystemTime) {
  // The input counts 100 ns units, so 10 units past this base are 1 us. In the second case 1234567
  // units are 123456.7 us, and the result is cut to 123456, not rounded.
  const uint64_t k1970 = 116444736000000000ull;
  os_time_value tv = os_time_value_from_system_time(k1970 + 10);
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_EQ(tv.tv_usec, 1);
  tv = os_time_value_from_system_time(k1970 + 15ull * 10000000 + 1234567);
  EXPECT_EQ(tv.tv_sec, 15);
  EXPECT_EQ(tv.tv_usec, 123456);

  plat::ScopedFakeClock fake;
  fake.clock().SetWallNs(1000);  // 1970-01-01 00:00:00.000001 UTC
  ASSERT_EQ(os_gettimeofday(&tv, nullptr), 0);
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_EQ(tv.tv_usec, 1);
  // 250000000 ns past the second must come back as 250000 us, while os_time drops the fraction
  // altogether.
  fake.clock().SetWallNs(1700000000LL * 1000000000 + 250000000);
  ASSERT_EQ(os_gettimeofday(&tv, nullptr), 0);
  EXPECT_EQ(tv.tv_sec, 1700000000);
  EXPECT_EQ(tv.tv_usec, 250000);
  EXPECT_EQ(os_time(nullptr), 1700000000);
  // The return value is ignored here: the point is that the time is also written through the
  // pointer.
  os_time_t t = 0;
  os_time(&t);
  EXPECT_EQ(t, 1700000000);
  EXPECT_EQ(os_gettimeofday(nullptr, nullptr), -1);
}

TEST(OsTime, CalendarAndTexts) {
  os_calendar c{};
  ASSERT_EQ(os_gmtime_r(121000000, &c), &c);  // 1973-11-01 11:06:40 UTC, a Thursday
  // The fields follow the C convention: years count from 1900, months from 0 and weekdays from
  // Sunday as 0, so November 1973 is 73 and 10.
  EXPECT_EQ(c.tm_year, 73);
  EXPECT_EQ(c.tm_mon, 10);
  EXPECT_EQ(c.tm_mday, 1);
  EXPECT_EQ(c.tm_hour, 11);
  EXPECT_EQ(c.tm_wday, 4);
  // The text takes exactly 26 bytes: 24 characters, the newline and the terminating NUL.
  char text[26];
  ASSERT_EQ(os_asctime_r(&c, text), text);
  EXPECT_STREQ(text, "Thu Nov  1 11:06:40 1973\n");
  os_calendar* shared = os_gmtime(0);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->tm_year, 70);
  // The second call overwrites the record that the first one returned, so the old pointer now
  // shows January 2. A caller that needs both results must copy the first or use os_gmtime_r.
  EXPECT_EQ(os_gmtime(86400), shared);  // one record per thread
  EXPECT_EQ(shared->tm_mday, 2);
  ASSERT_NE(os_ctime_r(0, text), nullptr);
  EXPECT_EQ(std::strlen(text), 25u);

  os_calendar bad = c;
  // The field is an offset, so the year printed would be 11900.
  bad.tm_year = 10000;  // five digits do not fit the 26-byte text
  EXPECT_EQ(os_asctime_r(&bad, text), nullptr);
  // Starting again from the good record leaves the month as the one bad field; 12 is one past
  // December.
  bad = c;
  bad.tm_mon = 12;
  EXPECT_EQ(os_asctime_r(&bad, text), nullptr);
}

TEST(OsTime, FormatLocalTime) {
  char full[64];
  ASSERT_EQ(os_format_local_time(full, sizeof full), 0);
  ASSERT_EQ(std::strlen(full), 26u);  // "YYYY-MM-DD hh:mm:ss.mmm000"
  EXPECT_EQ(full[4], '-');
  EXPECT_EQ(full[10], ' ');
  EXPECT_EQ(full[19], '.');
  EXPECT_STREQ(full + 23, "000");
  char small[10];
  // With no zero byte in the buffer beforehand, a length of 9 proves that the call itself wrote
  // the NUL into the last byte. A short buffer cuts the text and is still a success.
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(os_format_local_time(small, sizeof small), 0);
  EXPECT_EQ(std::strlen(small), 9u);
  // The two texts come from separate clock reads, so just the year is compared.
  EXPECT_EQ(std::strncmp(small, full, 4), 0);
  EXPECT_EQ(os_format_local_time(nullptr, 10), -1);
  EXPECT_EQ(os_format_local_time(small, 0), -1);
}

TEST(OsSleep, ShortAndNegativeSleepsDoNotWait) {
  auto start = Clock::now();
  EXPECT_EQ(os_usleep(999), OS_SLEEP_DONE);
  EXPECT_EQ(os_sleep_us(-5000), OS_SLEEP_DONE);  // not a sleep of 49.7 days
  // Written as a subtraction because 2147483648 does not fit an int; this is the smallest int.
  EXPECT_EQ(os_sleep_us(-2147483647 - 1), OS_SLEEP_DONE);
  EXPECT_EQ(os_sleep(-3), OS_SLEEP_DONE);
  EXPECT_LT(MsSince(start), 50);
  start = Clock::now();
  EXPECT_EQ(os_sleep_us(30000), OS_SLEEP_DONE);
  EXPECT_EQ(os_usleep(30000), OS_SLEEP_DONE);
  // Two sleeps of 30 ms make 60; the bound gives 2 ms away for timer granularity and the cut
  // fraction.
  EXPECT_GE(MsSince(start), 58);
}

TEST(OsSleep, NanosleepReportsTheTimeLeftWhenAlerted) {
  os_alert_target target;
  std::atomic<bool> ready{false};
  int result = 0;
  int error = 0;
  // Preset to values that no valid remaining time has, so a result left unwritten shows up below.
  os_sleep_request left{-1, -1};
  std::thread sleeper([&] {
    // The target must be stored before ready is set: the atomic store publishes it to the main
    // thread, which reads it after seeing the flag. The other results are plain variables and are
    // read only after the join.
    target = os_current_thread_alert();
    ready = true;
    os_sleep_request request{2, 0};
    result = os_nanosleep(&request, &left);
    error = os_errno();
  });
  while (!ready) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = Clock::now();
  os_alert_thread(target);
  sleeper.join();
  EXPECT_LT(MsSince(start), 500);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, OS_EINTR);
  int64_t left_ms = left.tv_sec * 1000LL + left.tv_nsec / 1000000;
  // 2000 ms less the 300 ms slept gives 1700. The lower bound allows 500 ms more for a busy
  // machine.
  EXPECT_GT(left_ms, 1200);  // about 1700 ms were left, not the 300 slept
  EXPECT_LE(left_ms, 1700);
  // The remaining time is reported in whole milliseconds.
  EXPECT_EQ(left.tv_nsec % 1000000, 0);
}

TEST(OsSleep, NanosleepFullAndInvalid) {
  os_sleep_request request{0, 20000000};
  // Nonzero at the start, so the zeros expected after a full sleep must have been written by the
  // call.
  os_sleep_request left{5, 5};
  auto start = Clock::now();
  EXPECT_EQ(os_nanosleep(&request, &left), 0);
  EXPECT_GE(MsSince(start), 19);
  EXPECT_EQ(left.tv_sec, 0);
  EXPECT_EQ(left.tv_nsec, 0);
  os_sleep_request negative{-1, 0};
  EXPECT_EQ(os_nanosleep(&negative, &left), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  // The largest valid nanosecond part is 999999999; this is one more.
  os_sleep_request bad_ns{0, 1000000000};
  EXPECT_EQ(os_nanosleep(&bad_ns, &left), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  // The request is valid here, so the error comes from the missing output record, which is not
  // optional.
  EXPECT_EQ(os_nanosleep(&request, nullptr), -1);
  EXPECT_EQ(os_errno(), OS_EFAULT);
}

TEST(OsSleep, AlertBeforeSleepEndsTheNextAlertableSleepOnly) {
  // A thread may alert itself: the alert waits in its queue until an alertable sleep picks it up.
  // The 5 s sleep then ends at once and uses the alert up.
  os_alert_thread(os_current_thread_alert());
  auto start = Clock::now();
  EXPECT_EQ(os_sleep(5), OS_SLEEP_ALERTED);
  EXPECT_LT(MsSince(start), 100);
  os_alert_thread(os_current_thread_alert());
  start = Clock::now();
  // This sleep runs its full 20 ms and leaves the second alert in place, so even a usleep of 0
  // still reports it afterwards.
  EXPECT_EQ(os_sleep_us(20000), OS_SLEEP_DONE);  // not alertable
  EXPECT_GE(MsSince(start), 19);
  EXPECT_EQ(os_usleep(0), OS_SLEEP_ALERTED);  // the alert is still queued
}

TEST(OsTimer, SettingsWithoutFiring) {
  EXPECT_EQ(os_init_timer_resolution(), 0);
  os_timer_setting s{};
  // Valid slots are 0 to 2, so 3 is the first one refused, for setting and for reading alike.
  EXPECT_EQ(os_setitimer(3, &s, nullptr), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  EXPECT_EQ(os_getitimer(3, &s), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  // Slot 1 with a zero value: disarmed, the interval is stored anyway.
  os_timer_setting zero_value{{1, 0}, {0, 0}};
  ASSERT_EQ(os_setitimer(1, &zero_value, nullptr), 0);
  os_timer_setting old{};
  os_timer_setting cleared{};
  // Setting an all-zero record hands the stored interval back in old and clears it, as the read
  // after it confirms.
  ASSERT_EQ(os_setitimer(1, &cleared, &old), 0);
  EXPECT_EQ(old.it_interval.tv_sec, 1);
  ASSERT_EQ(os_getitimer(1, &s), 0);
  EXPECT_EQ(s.it_interval.tv_sec, 0);
  // The return value is 0 although errno is set, so a caller sees the missing support only through
  // os_errno.
  EXPECT_EQ(os_not_supported(), 0);
  EXPECT_EQ(os_errno(), OS_ENOSYS);
}

// Timers raise emulated signals, process-wide: each case runs in a child.
std::atomic<int> g_ticks{0};
// Atomic, since a tick may arrive on another thread than the one reading the count.
void CountTick(int) { ++g_ticks; }

// One installation serves many signals: the interval test counts dozens of ticks after a single
// call. It reports through CHILD_CHECK, so call it from a child's body.
void InstallKeepingHandler(int signal, os_sighandler_t handler) {
  os_sigaction_record action{};
  action.handler = handler;
  CHILD_CHECK(os_sigaction(signal, &action, nullptr) == 0);
}

TEST(OsTimerDeathTest, IntervalSetsThePeriodAndTheFirstExpiry) {
  // In 200 ms a 2 ms period gives about 100 ticks; 30 to 110 are accepted. The old setting comes
  // back as it was given, 1500 us and 5 s, neither rounded nor counted down. One more tick is
  // tolerated after disarming, for a signal already on its way.
  EXPECT_CHILD_PASSES({
    InstallKeepingHandler(OS_SIGALRM, &CountTick);
    // Interval 1500 us rounds to 2 ms; the value of 5 s does not delay it.
    os_timer_setting s{{0, 1500}, {5, 0}};
    const auto start = std::chrono::steady_clock::now();
    CHILD_CHECK(os_setitimer(OS_ITIMER_REAL, &s, nullptr) == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    os_timer_setting off{};
    os_timer_setting old{};
    CHILD_CHECK(os_setitimer(OS_ITIMER_REAL, &off, &old) == 0);
    // The sleep lasts 200 ms or more (much more on a busy machine): a tick every 2 ms of it.
    const auto armed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    int ticks = g_ticks.load();
    std::fprintf(stderr, "ticks %d in %lld ms\n", ticks, static_cast<long long>(armed_ms));
    CHILD_CHECK(ticks >= 30 && ticks <= armed_ms / 2 + 10);
    CHILD_CHECK(old.it_interval.tv_usec == 1500 && old.it_value.tv_sec == 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    CHILD_CHECK(g_ticks.load() <= ticks + 1);  // disarmed
  });
}

TEST(OsTimerDeathTest, OneShotOnEachSlotRaisesItsSignal) {
  // The counters are static so that the lambda needs no capture; only then does it convert to a
  // plain handler pointer.
  EXPECT_CHILD_PASSES({
    static std::atomic<int> seen[32];
    auto record = [](int sig) { ++seen[sig]; };
    InstallKeepingHandler(OS_SIGALRM, record);
    InstallKeepingHandler(OS_SIGVTALRM, record);
    InstallKeepingHandler(OS_SIGPROF, record);
    for (int slot = 0; slot < 3; ++slot) {
      // A zero interval means one shot after 20 ms. The 150 ms wait leaves room for a wrong second
      // tick, which the exact count of 1 would reveal.
      os_timer_setting s{{0, 0}, {0, 20000}};
      CHILD_CHECK(os_setitimer(slot, &s, nullptr) == 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    CHILD_CHECK(seen[14] == 1 && seen[26] == 1 && seen[27] == 1);
    os_timer_callback(987654);  // an id of no slot does nothing
  });
}

// No handler is installed, so the alarm's default action should end the process during the sleep.
// If it does not, the exit code 0 fails the test.
void ArmAlarmAndWait() {
  os_timer_setting s{{0, 0}, {0, 10000}};
  os_setitimer(OS_ITIMER_REAL, &s, nullptr);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::_Exit(0);
}

TEST(OsTimerDeathTest, AlarmDefaultActionEndsTheProcessWithCode14) {
  // In this style GoogleTest starts the test program anew for the child instead of continuing in a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ArmAlarmAndWait(), ::testing::ExitedWithCode(14), "");
}

TEST(OsTimerDeathTest, AlarmReturnsThePreviousSeconds) {
  // The 20 ms that pass do not lower the answer: the second call still reports 10 seconds.
  EXPECT_CHILD_PASSES({
    CHILD_CHECK(os_alarm(10) == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CHILD_CHECK(os_alarm(3) == 10);
    CHILD_CHECK(os_alarm(0) == 3);
  });
}

TEST(OsTimerDeathTest, FailedTimerIsReportedAsFailure) {
  // After each refused setting the slot must read back as zero, so a failed timer never looks
  // armed; stored starts nonzero to prove the read. os_alarm has no error result: for 2000 s it
  // returns 0, the previous seconds.
  EXPECT_CHILD_PASSES({
    // A period beyond the timer device's range.
    os_timer_setting too_long{{0, 0}, {2000, 0}};
    CHILD_CHECK(os_setitimer(OS_ITIMER_REAL, &too_long, nullptr) == -1);
    CHILD_CHECK(os_errno() == OS_EINVAL);
    os_timer_setting stored{{1, 1}, {1, 1}};
    CHILD_CHECK(os_getitimer(OS_ITIMER_REAL, &stored) == 0);
    CHILD_CHECK(stored.it_value.tv_sec == 0 && stored.it_interval.tv_sec == 0);
    CHILD_CHECK(os_alarm(2000) == 0);
    os_timer_setting negative{{0, 0}, {-1, 0}};
    CHILD_CHECK(os_setitimer(OS_ITIMER_REAL, &negative, nullptr) == -1);
    // The system refuses the timer event.
    plat::FailNextTimerEventsForTesting(1);
    os_timer_setting s{{0, 0}, {1, 0}};
    CHILD_CHECK(os_setitimer(OS_ITIMER_VIRTUAL, &s, nullptr) == -1);
    CHILD_CHECK(os_errno() == OS_EAGAIN);
    CHILD_CHECK(os_getitimer(OS_ITIMER_VIRTUAL, &stored) == 0 && stored.it_value.tv_sec == 0);
#if !defined(_WIN32)
    // The timer thread cannot be started.
    plat::FailNextThreadStartsForTesting(1);
    CHILD_CHECK(os_setitimer(OS_ITIMER_PROF, &s, nullptr) == -1);
    CHILD_CHECK(os_errno() == OS_EAGAIN);
    CHILD_CHECK(os_getitimer(OS_ITIMER_PROF, &stored) == 0 && stored.it_value.tv_sec == 0);
#endif
  });
}

#if defined(_WIN32)
// The multimedia timers run on the system's own timer thread: arming needs
// no thread of the layer's, so a thread start that would fail does not stop
// the timer.
TEST(OsTimerDeathTest, TimersNeedNoThreadOfTheLayer) {
  // The failure is switched off again after arming. The loop then polls for up to 100 times 10 ms
  // and stops at the first tick.
  EXPECT_CHILD_PASSES({
    InstallKeepingHandler(OS_SIGPROF, &CountTick);
    plat::FailNextThreadStartsForTesting(1);
    os_timer_setting s{{0, 0}, {0, 10000}};
    CHILD_CHECK(os_setitimer(OS_ITIMER_PROF, &s, nullptr) == 0);
    plat::FailNextThreadStartsForTesting(0);
    for (int i = 0; i < 100 && g_ticks.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CHILD_CHECK(g_ticks.load() == 1);
  });
}
#endif

}  // namespace
