// The Windows waitable objects: auto-reset events and timers, and waits for one or all of them.
#include "platform/waitable_objects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using plat::WaitableObject;
using plat::WaitForObjects;

TEST(WaitableObjectWinTest, EventIsAutoResetAndKindChecked) {
  auto event = WaitableObject::CreateAutoResetEvent();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind(), WaitableObject::Kind::kEvent);
  EXPECT_FALSE(event->TryTake());
  EXPECT_FALSE(event->Start(0, 0));
  ASSERT_TRUE(event->Set());
  ASSERT_TRUE(event->Set());  // two sets before a take are one signal
  EXPECT_TRUE(event->TryTake());
  EXPECT_FALSE(event->TryTake());

  auto timer = WaitableObject::CreateAutoResetTimer();
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->kind(), WaitableObject::Kind::kTimer);
  EXPECT_FALSE(timer->Set());
  EXPECT_FALSE(timer->Start(0, 0x80000000u));  // a period the system cannot hold

  EXPECT_TRUE(event->Close());
  EXPECT_FALSE(event->is_open());
  EXPECT_FALSE(event->Close());
  EXPECT_FALSE(event->Set());
  EXPECT_FALSE(event->TryTake());
}

TEST(WaitableObjectWinTest, TimerSignalsOnceOrPeriodically) {
  auto timer = WaitableObject::CreateAutoResetTimer();
  ASSERT_TRUE(timer);
  std::vector<WaitableObject*> list = {timer.get()};

  // Due at once, no period: one signal.
  ASSERT_TRUE(timer->Start(0, 0));
  EXPECT_EQ(WaitForObjects(list, false, 1000), 0);
  EXPECT_EQ(WaitForObjects(list, false, 60), -1);

  // Periodic: signal after signal.
  ASSERT_TRUE(timer->Start(5, 10));
  EXPECT_EQ(WaitForObjects(list, false, 1000), 0);
  EXPECT_EQ(WaitForObjects(list, false, 1000), 0);
  EXPECT_EQ(WaitForObjects(list, false, 1000), 0);

  // Expiries that nobody waited for count as one.
  ASSERT_TRUE(timer->Start(1, 300));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(timer->Start(1, 300));  // re-armed: what was pending is gone
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(timer->TryTake());
  EXPECT_FALSE(timer->TryTake());

  // Re-arming clears a signal left from the previous run.
  ASSERT_TRUE(timer->Start(0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(timer->Start(5000, 0));
  EXPECT_FALSE(timer->TryTake());
}

TEST(WaitableObjectWinTest, WaitForAnyTakesTheFirstInListOrder) {
  auto a = WaitableObject::CreateAutoResetEvent();
  auto b = WaitableObject::CreateAutoResetEvent();
  ASSERT_TRUE(a && b);
  std::vector<WaitableObject*> list = {a.get(), b.get()};
  EXPECT_EQ(WaitForObjects(list, false, 20), -1);
  ASSERT_TRUE(b->Set());
  ASSERT_TRUE(a->Set());
  EXPECT_EQ(WaitForObjects(list, false, 0), 0);
  EXPECT_EQ(WaitForObjects(list, false, 0), 1);
  EXPECT_EQ(WaitForObjects(list, false, 0), -1);

  // Set from another thread while this one waits without a limit.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    b->Set();
  });
  EXPECT_EQ(WaitForObjects(list, false, plat::kInfinite), 1);
  setter.join();
}

TEST(WaitableObjectWinTest, WaitForAllTakesNothingUntilAllAreSignalled) {
  auto event = WaitableObject::CreateAutoResetEvent();
  auto timer = WaitableObject::CreateAutoResetTimer();
  ASSERT_TRUE(event && timer);
  std::vector<WaitableObject*> list = {event.get(), timer.get()};
  ASSERT_TRUE(event->Set());
  EXPECT_EQ(WaitForObjects(list, true, 30), -1);
  EXPECT_TRUE(event->TryTake());  // still there after the time-out

  ASSERT_TRUE(event->Set());
  ASSERT_TRUE(timer->Start(20, 0));
  EXPECT_EQ(WaitForObjects(list, true, 1000), 0);
  EXPECT_FALSE(event->TryTake());
  EXPECT_FALSE(timer->TryTake());
}

TEST(WaitableObjectWinTest, BadListsFail) {
  auto event = WaitableObject::CreateAutoResetEvent();
  auto closed = WaitableObject::CreateAutoResetEvent();
  ASSERT_TRUE(event && closed);
  ASSERT_TRUE(closed->Close());
  EXPECT_EQ(WaitForObjects({event.get(), nullptr}, false, 0), -2);
  EXPECT_EQ(WaitForObjects({event.get(), closed.get()}, true, 0), -2);

  std::vector<std::unique_ptr<WaitableObject>> many;
  std::vector<WaitableObject*> list;
  for (int i = 0; i < 65; ++i) {
    many.push_back(WaitableObject::CreateAutoResetEvent());
    ASSERT_TRUE(many.back());
    list.push_back(many.back().get());
  }
  EXPECT_EQ(WaitForObjects(list, false, 0), -2);  // more than the system waits for at once
  list.pop_back();
  list.back()->Set();
  EXPECT_EQ(WaitForObjects(list, false, 0), 63);

  // An empty list waits out the time-out.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForObjects({}, false, 30), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

}  // namespace
