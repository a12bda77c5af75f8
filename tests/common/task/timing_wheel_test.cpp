#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "task/timing_wheel.h"

namespace {

// Every case runs on fake time; the wheel is the process-wide one, brought
// up to the fake clock before each case. One fake clock serves all cases, so
// time never goes back for the wheel.
plat::FakeClock& SuiteClock() {
  static plat::FakeClock clock;
  static bool installed = (plat::SetClockSourceForTesting(&clock), true);
  (void)installed;
  return clock;
}

class TimingWheelTest : public ::testing::Test {
 protected:
  TimingWheelTest() : clock_(SuiteClock()) {}
  void SetUp() override {
    base::TimerMgr::Instance().Update();
    armed_before_ = base::TimerMgr::Instance().ArmedCount();
  }
  void TearDown() override { EXPECT_EQ(base::TimerMgr::Instance().ArmedCount(), armed_before_); }
  // Moves the clock in steps of step_ms, pumping after each, for total_ms.
  void Run(int64_t total_ms, int64_t step_ms = 1) {
    for (int64_t t = 0; t < total_ms; t += step_ms) {
      clock_.AdvanceMs(step_ms);
      elapsed_ += step_ms;
      base::TimerMgr::Instance().Update();
    }
  }
  plat::FakeClock& clock_;
  int64_t elapsed_ = 0;
  size_t armed_before_ = 0;
};

TEST_F(TimingWheelTest, OneShotFiresNotBeforeItsIntervalAndWithinTwoTicks) {
  base::TimerWrapper timer;
  int64_t fired_at = -1;
  int fires = 0;
  ASSERT_TRUE(timer.Start(25, [&] {
    fired_at = elapsed_;
    ++fires;
  }));
  Run(100);
  EXPECT_EQ(fires, 1);
  EXPECT_GE(fired_at, 25);
  EXPECT_LE(fired_at, 40);
  EXPECT_FALSE(timer.active());
}

TEST_F(TimingWheelTest, LongIntervalsCascadeDownAndFireOnTime) {
  struct Case {
    uint32_t interval;
    int64_t step;
  } cases[] = {{2560, 1},
               {2555, 1},
               {163840, 10},
               {3 * 3600 * 1000, 1000},
               {2 * 86400 * 1000, 10000},
               {10u * 86400 * 1000, 600000}};  // wheel 1, 0, 2, 3, 3, 4
  for (const auto& c : cases) {
    base::TimerWrapper timer;
    int64_t fired_at = -1;
    const int64_t start = elapsed_;
    ASSERT_TRUE(timer.Start(c.interval, [&] { fired_at = elapsed_ - start; }));
    Run(c.interval - c.step, c.step);
    EXPECT_EQ(fired_at, -1) << c.interval;
    Run(10 * c.step + 20, c.step);
    EXPECT_GE(fired_at, static_cast<int64_t>(c.interval)) << c.interval;
    EXPECT_LE(fired_at, static_cast<int64_t>(c.interval) + c.step + 20) << c.interval;
  }
}

TEST_F(TimingWheelTest, RepeatCounts) {
  base::TimerWrapper counted;
  int counted_fires = 0;
  ASSERT_TRUE(counted.Start(
      10, [&] { ++counted_fires; }, 3));
  base::TimerWrapper forever;
  int forever_fires = 0;
  ASSERT_TRUE(forever.Start(
      10, [&] { ++forever_fires; }, 0xFFFFFFFFu));
  Run(200);
  EXPECT_EQ(counted_fires, 3);
  EXPECT_FALSE(counted.active());
  EXPECT_GE(forever_fires, 9);  // a 10 ms timer lands one tick late after each re-arm
  EXPECT_TRUE(forever.active());
  forever.Stop();
  const int at_stop = forever_fires;
  Run(100);
  EXPECT_EQ(forever_fires, at_stop);
  // A repeat count of 0 is refused instead of repeating for ever.
  base::TimerWrapper zero;
  int zero_fires = 0;
  EXPECT_FALSE(zero.Start(
      10, [&] { ++zero_fires; }, 0));
  Run(50);
  EXPECT_EQ(zero_fires, 0);
  EXPECT_FALSE(zero.active());
}

TEST_F(TimingWheelTest, PeriodicTimerRearmsFromTheFiring) {
  base::TimerImpl timer;
  std::vector<int64_t> at;
  ASSERT_TRUE(timer.StartForever(100, [&] { at.push_back(elapsed_); }));
  Run(1000, 5);
  ASSERT_GE(at.size(), 9u);
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 100);
    EXPECT_LE(at[i] - at[i - 1], 115);
  }
  EXPECT_EQ(timer.state(), 2u);
  timer.Stop(false);
  EXPECT_EQ(timer.state(), 0u);
}

TEST_F(TimingWheelTest, StopWithClearInsideItsOwnCallback) {
  auto timer = std::make_shared<base::TimerWrapper>();
  int fires = 0;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  ASSERT_TRUE(timer->Start(
      10,
      [&, timer_raw = timer.get(), token] {
        ++fires;
        timer_raw->Stop(true);  // drops this very callback
      },
      0xFFFFFFFFu));
  token.reset();
  Run(100);
  EXPECT_EQ(fires, 1);
  EXPECT_TRUE(weak.expired());
}

TEST_F(TimingWheelTest, SingleShotFiresOnceAndFreesItself) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  int fires = 0;
  ASSERT_TRUE(base::TimerWrapper::SingleShot(30, [&fires, token] { ++fires; }));
  token.reset();
  EXPECT_FALSE(weak.expired());  // held by the pending wrapper
  Run(100);
  EXPECT_EQ(fires, 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(base::TimerWrapper::SingleShot(30, nullptr));
}

TEST_F(TimingWheelTest, LatePumpCatchesUpOnceOldestFirst) {
  std::vector<std::unique_ptr<base::TimerWrapper>> timers;
  std::vector<int> order;
  for (int i = 9; i >= 1; --i) {
    timers.push_back(std::make_unique<base::TimerWrapper>());
    ASSERT_TRUE(timers.back()->Start(i * 100, [&order, i] { order.push_back(i); }));
  }
  // Two timers due in the same tick keep their start order.
  base::TimerWrapper first, second;
  ASSERT_TRUE(first.Start(505, [&] { order.push_back(51); }));
  ASSERT_TRUE(second.Start(505, [&] { order.push_back(52); }));
  clock_.AdvanceMs(1000);
  base::TimerMgr::Instance().Update();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 51, 52, 6, 7, 8, 9}));
  Run(500, 10);
  EXPECT_EQ(order.size(), 11u);
}

TEST_F(TimingWheelTest, CallbacksMayStopStartAndDestroyTimersOfTheSameBatch) {
  auto victim = std::make_unique<base::TimerWrapper>();
  base::TimerWrapper killer, stopped, restarted;
  std::vector<std::string> order;
  base::TimerWrapper late;
  ASSERT_TRUE(killer.Start(50, [&] {
    order.push_back("killer");
    victim.reset();  // destroyed while waiting in the same ready batch
    stopped.Stop();  // stopped while waiting in the same ready batch
    ASSERT_TRUE(late.Start(20, [&] { order.push_back("late"); }));
  }));
  ASSERT_TRUE(victim->Start(50, [&] { order.push_back("victim"); }));
  ASSERT_TRUE(stopped.Start(50, [&] { order.push_back("stopped"); }));
  ASSERT_TRUE(restarted.Start(50, [&] {
    order.push_back("restarted");
    restarted.Start(30, [&] { order.push_back("restarted again"); });
  }));
  clock_.AdvanceMs(60);
  base::TimerMgr::Instance().Update();
  EXPECT_EQ(order, (std::vector<std::string>{"killer", "restarted"}));
  Run(100);
  EXPECT_EQ(order, (std::vector<std::string>{"killer", "restarted", "late", "restarted again"}));
}

TEST_F(TimingWheelTest, ThrowingCallbackIsCaughtAndTheBatchGoesOn) {
  base::TimerWrapper thrower, periodic, after;
  int periodic_fires = 0;
  bool after_fired = false;
  ASSERT_TRUE(thrower.Start(20, [] { throw std::runtime_error("timer boom"); }));
  ASSERT_TRUE(periodic.Start(
      20,
      [&] {
        ++periodic_fires;
        throw 7;
      },
      0xFFFFFFFFu));
  ASSERT_TRUE(after.Start(20, [&] { after_fired = true; }));
  clock_.AdvanceMs(30);
  EXPECT_NO_THROW(base::TimerMgr::Instance().Update());
  EXPECT_TRUE(after_fired);
  EXPECT_EQ(periodic_fires, 1);
  Run(100);
  EXPECT_GT(periodic_fires, 1);  // re-armed before its callback threw
  periodic.Stop();
}

TEST_F(TimingWheelTest, SetIntervalRearmsOnlyARunningTimer) {
  base::TimerWrapper timer;
  const size_t armed = base::TimerMgr::Instance().ArmedCount();
  timer.SetInterval(50);
  EXPECT_EQ(base::TimerMgr::Instance().ArmedCount(), armed);
  EXPECT_FALSE(timer.active());
  int64_t fired_at = -1;
  ASSERT_TRUE(timer.Start(
      1000, [&] { fired_at = elapsed_; }, 1));
  Run(100);
  timer.SetInterval(50);  // counts from now
  Run(100);
  EXPECT_GE(fired_at, 150);
  EXPECT_LE(fired_at, 170);
}

TEST_F(TimingWheelTest, DestroyedTimerIsRemovedFromTheWheel) {
  const size_t armed = base::TimerMgr::Instance().ArmedCount();
  int fires = 0;
  {
    base::TimerWrapper timer;
    ASSERT_TRUE(timer.Start(
        20, [&] { ++fires; }, 0xFFFFFFFFu));
    EXPECT_EQ(base::TimerMgr::Instance().ArmedCount(), armed + 1);
  }
  EXPECT_EQ(base::TimerMgr::Instance().ArmedCount(), armed);
  Run(100);
  EXPECT_EQ(fires, 0);
}

}  // namespace
