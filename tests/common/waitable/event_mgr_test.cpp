#include "waitable/event_mgr.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/waitable_objects.h"

using ulbo_dvq::common::Event_mgr;

namespace {

TEST(EventMgr, IdsCountUpAndCloseForgetsOnlyThatId) {
  Event_mgr mgr;
  uint32_t first = 0, second = 0, timer = 0;
  ASSERT_TRUE(mgr.CreateEvent(first));
  ASSERT_TRUE(mgr.CreateEvent(second));
  ASSERT_TRUE(mgr.CreateWaitableTimer(timer));
  EXPECT_GE(first, 1u);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(timer, second + 1);

  EXPECT_TRUE(mgr.Close(first));
  EXPECT_FALSE(mgr.Close(first));
  EXPECT_FALSE(mgr.Close(9999));
  EXPECT_FALSE(mgr.SetEvent(first));
  ASSERT_TRUE(mgr.SetEvent(second));
  EXPECT_EQ(mgr.Wait({first, second}, false, 1000), second);

  // Ids of one manager mean nothing to another: every manager draws from one counter.
  Event_mgr other;
  uint32_t other_id = 0;
  ASSERT_TRUE(other.CreateEvent(other_id));
  EXPECT_GT(other_id, timer);
}

TEST(EventMgr, EventsAreAutoReset) {
  Event_mgr mgr;
  uint32_t id = 0;
  ASSERT_TRUE(mgr.CreateEvent(id));
  EXPECT_EQ(mgr.Wait({id}, false, 0), 0u);  // initially not signalled
  ASSERT_TRUE(mgr.SetEvent(id));
  ASSERT_TRUE(mgr.SetEvent(id));  // a second signal before a wait counts once
  EXPECT_EQ(mgr.Wait({id}, false, 0), id);
  EXPECT_EQ(mgr.Wait({id}, false, 0), 0u);
}

TEST(EventMgr, EmptyOrUnknownListsWaitOutTheTimeOut) {
  Event_mgr mgr;
  const uint64_t start = plat::MonotonicMs();
  EXPECT_EQ(mgr.Wait({}, false, 30), 0u);
  EXPECT_EQ(mgr.Wait({4000000000u, 4000000001u}, true, 30), 0u);
  EXPECT_GE(plat::MonotonicMs() - start, 55u);
}

TEST(EventMgr, SetTimerOnAnUnknownIdFailsAndLeavesNoEntry) {
  Event_mgr mgr;
  uint32_t event = 0, timer = 0;
  ASSERT_TRUE(mgr.CreateEvent(event));
  ASSERT_TRUE(mgr.CreateWaitableTimer(timer));
  EXPECT_FALSE(mgr.SetTimer(timer + 100, 16));
  EXPECT_FALSE(mgr.Close(timer + 100));
  EXPECT_FALSE(mgr.SetTimer(event, 16));  // an event is no timer
  ASSERT_TRUE(mgr.SetEvent(event));
  // The mistaken id is skipped like any unknown one.
  EXPECT_EQ(mgr.Wait({timer + 100, event}, false, 1000), event);
}

TEST(EventMgr, PeriodicTimerSignalsAtOnceThenEveryPeriod) {
  Event_mgr mgr;
  uint32_t timer = 0;
  ASSERT_TRUE(mgr.CreateWaitableTimer(timer));
  EXPECT_EQ(mgr.Wait({timer}, false, 0), 0u);  // not started
  // With a long period, a signal within half of it can only be the one at once.
  ASSERT_TRUE(mgr.SetTimer(timer, 2000));
  EXPECT_EQ(mgr.Wait({timer}, false, 1000), timer);
  EXPECT_EQ(mgr.Wait({timer}, false, 0), 0u);
  ASSERT_TRUE(mgr.SetTimer(timer, 16));
  EXPECT_EQ(mgr.Wait({timer}, false, 1000), timer);
  const uint64_t start = plat::MonotonicMs();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mgr.Wait({timer}, false, 1000), timer);
  const uint64_t spent = plat::MonotonicMs() - start;
  EXPECT_GE(spent, 4u * 16u);
  EXPECT_LT(spent, 2000u);
}

TEST(EventMgr, WaitAllNeedsEveryObjectAndTakesNothingOnTimeOut) {
  Event_mgr mgr;
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(mgr.CreateEvent(a));
  ASSERT_TRUE(mgr.CreateEvent(b));
  ASSERT_TRUE(mgr.SetEvent(a));
  EXPECT_EQ(mgr.Wait({a, b}, true, 20), 0u);
  EXPECT_EQ(mgr.Wait({a}, false, 0), a);  // still signalled after the failed wait-all
  ASSERT_TRUE(mgr.SetEvent(a));
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mgr.SetEvent(b);
  });
  EXPECT_EQ(mgr.Wait({b, a}, true, 2000), b);  // the first id of the list
  setter.join();
  EXPECT_EQ(mgr.Wait({a, b}, false, 0), 0u);  // both taken
}

TEST(EventMgr, AnotherThreadWakesAWait) {
  Event_mgr mgr;
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(mgr.CreateEvent(a));
  ASSERT_TRUE(mgr.CreateEvent(b));
  std::thread setter([copy = mgr, b]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    copy.SetEvent(b);
  });
  EXPECT_EQ(mgr.Wait({a, b}, false, plat::kInfinite), b);
  setter.join();
}

TEST(EventMgr, CloseDuringAWaitLeavesTheWaitSound) {
  Event_mgr mgr;
  uint32_t a = 0;
  ASSERT_TRUE(mgr.CreateEvent(a));
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(mgr.Close(a));
  });
  EXPECT_EQ(mgr.Wait({a}, false, 60), 0u);
  closer.join();
  EXPECT_EQ(mgr.Wait({a}, false, 0), 0u);
}

}  // namespace
