#include "util/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "platform/clock.h"
#include "profiler/stamp_profiler.h"
#include "qos/machine_guid.h"
#include "temp_folder.h"

namespace {

using ulbo_dvq::common::Application;

TEST(SessionId, FormatWithLowerCaseThirdGroup) {
  std::string id;
  ASSERT_TRUE(ulbo_dvq::common::MakeSessionId(id));
  ASSERT_EQ(id.size(), 36u);
  for (size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[dash], '-');
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    const bool lower_group = i > 13 && i < 18;
    if (lower_group) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
  }
  EXPECT_EQ(id[14], '4');  // version 4 GUID
  std::string other;
  ulbo_dvq::common::MakeSessionId(other);
  EXPECT_NE(id, other);
}

// A program whose frames and idle sleeps move a fake clock.
class FakeTimeApp : public Application {
 public:
  FakeTimeApp(plat::ScopedFakeClock& clock, uint32_t interval, uint32_t frame_cost_ms, int exit_after_frames)
      : Application(0, nullptr, true, interval, 0, false, ""),
        clock_(clock),
        frame_cost_ms_(frame_cost_ms),
        exit_after_frames_(exit_after_frames) {
    Application::SetIdleSleepForTesting([this](uint32_t ms) { clock_.AdvanceMs(ms); });
  }
  ~FakeTimeApp() override { Application::SetIdleSleepForTesting(nullptr); }

  void UpdateFrame() override {
    frame_ticks.push_back(plat::TickCount());
    clock_.AdvanceMs(frame_cost_ms_);
    if (static_cast<int>(frame_ticks.size()) == exit_after_frames_) {
      exit_app(7);
      exit_app(8);  // the second request changes nothing
    }
  }
  void OnQuit() override { ++quits; }
  void OnExitRequest() override { ++exit_requests; }

  std::vector<uint32_t> frame_ticks;
  int quits = 0;
  int exit_requests = 0;

 private:
  plat::ScopedFakeClock& clock_;
  uint32_t frame_cost_ms_;
  int exit_after_frames_;
};

TEST(FrameLoop, RegularFramesAndExitAfterTheGracePeriod) {
  plat::ScopedFakeClock clock;
  FakeTimeApp app(clock, 16, 0, 10);
  app.process();
  EXPECT_EQ(app.quits, 1);
  EXPECT_EQ(app.exit_requests, 1);
  ASSERT_GE(app.frame_ticks.size(), 10u);
  // After the request the loop runs 2000 ms more (plus at most one pass), at the frame pace.
  const uint32_t requested = app.will_count();
  EXPECT_EQ(requested, app.frame_ticks[9]);
  const uint32_t last = app.frame_ticks.back();
  EXPECT_GE(last - requested, 1950u);
  EXPECT_LE(last - requested, 2030u);
  // Idle sleeps are 5 ms, so single gaps vary by a sleep around the 16 ms pace; on average
  // the pace holds.
  for (size_t i = 1; i < app.frame_ticks.size(); ++i) {
    const uint32_t gap = app.frame_ticks[i] - app.frame_ticks[i - 1];
    EXPECT_GE(gap, 11u);
    EXPECT_LE(gap, 25u);
  }
  const double average = double(last - app.frame_ticks.front()) / double(app.frame_ticks.size() - 1);
  EXPECT_NEAR(average, 16.0, 1.5);
}

TEST(FrameLoop, SlowFramesDoNotBurst) {
  plat::ScopedFakeClock clock;
  FakeTimeApp app(clock, 16, 200, 5);
  app.process();
  // Each frame takes 200 ms, more than six intervals: the due tick jumps to the present, so
  // frames never run back to back to catch up.
  for (size_t i = 1; i < app.frame_ticks.size(); ++i) {
    EXPECT_GE(app.frame_ticks[i] - app.frame_ticks[i - 1], 200u);
  }
  EXPECT_LE(app.frame_ticks.size(), 5u + 2000u / 200u + 2u);
}

TEST(FrameLoop, SurvivesTheTickCountWrap) {
  plat::ScopedFakeClock clock;
  // Put the tick count 300 ms before its wrap.
  const uint32_t now = plat::TickCount();
  clock.AdvanceMs(static_cast<int64_t>(0xFFFFFFFFu - now) - 300);
  FakeTimeApp app(clock, 16, 0, 40);
  app.process();
  ASSERT_GE(app.frame_ticks.size(), 40u);
  bool wrapped = false;
  for (size_t i = 1; i < app.frame_ticks.size(); ++i) {
    const uint32_t gap = app.frame_ticks[i] - app.frame_ticks[i - 1];
    if (app.frame_ticks[i] < app.frame_ticks[i - 1]) wrapped = true;
    EXPECT_GE(gap, 11u) << i;  // no burst of frames at the wrap
    EXPECT_LE(gap, 25u) << i;  // and no stall
  }
  EXPECT_TRUE(wrapped);
}

TEST(FrameLoop, QuitMessageStartsTheExit) {
  plat::ScopedFakeClock clock;
  FakeTimeApp app(clock, 16, 0, -1);
  bool ran = false;
  Application::PostAppMessage([&] { ran = true; });
  Application::PostQuitMessage();
  app.process();
  EXPECT_TRUE(ran);
  EXPECT_EQ(app.exit_requests, 1);
  EXPECT_TRUE(app.exit_requested());
  EXPECT_EQ(app.quits, 1);
}

class OneFrameApp : public Application {
 public:
  explicit OneFrameApp(const std::string& mutex_name) : Application(0, nullptr, false, 16, 0, true, mutex_name) {}
  void UpdateFrame() override { ++frames; }
  int frames = 0;
};

TEST(SingleInstance, SecondHolderOfTheNameThrows) {
  const std::string name = "qel_app_test_" + std::to_string(getpid());
  {
    OneFrameApp first(name);
    EXPECT_THROW(OneFrameApp second(name), ulbo_dvq::common::Exception_more_one_instance);
    first.process();
    EXPECT_EQ(first.frames, 1);
    EXPECT_EQ(Application::Instance(), &first);
  }
  EXPECT_EQ(Application::Instance(), nullptr);
  OneFrameApp again(name);  // the name is free once the first is gone
  EXPECT_STREQ(ulbo_dvq::common::Exception_more_one_instance().what(), "Exception_more_one_instance");
}

}  // namespace

namespace {

TEST(ApplicationPaths, AppPathHandlersAndExe) {
  OneFrameApp app("qel_app_paths_" + std::to_string(getpid()));
  const auto before = std::filesystem::current_path();
  EXPECT_FALSE(app.SetAppPath(std::string("/nonexistent/qel/folder")));
  EXPECT_TRUE(app.GetAppPath().empty());
  const std::string temp = std::filesystem::temp_directory_path().string();
  EXPECT_TRUE(app.SetAppPath(temp));
  // Both with a trailing separator: Windows' temporary folder has one.
  EXPECT_EQ(std::filesystem::current_path() / "", std::filesystem::path(temp) / "");
  std::filesystem::current_path(before);

  // Id 0 is never an event's id, so it is free here.
  EXPECT_TRUE(Application::RegisterHandler(0, [] {}));
  EXPECT_FALSE(Application::RegisterHandler(0, [] {}));
  EXPECT_EQ(Application::GetExePath().stem(), "util_test");  // util_test.exe on Windows
  EXPECT_EQ(Application::JoinExeFolder(std::string("x.cfg")),
            (Application::GetExePath().parent_path() / "x.cfg").string());
  EXPECT_EQ(app.session_id().size(), 36u);
}

}  // namespace

namespace {

TEST(FrameTimer, PeriodicTimerAtTheIntervalWithTheFrameHandler) {
  const auto start = std::chrono::steady_clock::now();
  uint32_t id = 0;
  {
    class CountingApp : public Application {
     public:
      CountingApp() : Application(0, nullptr, false, 20, 0, false, "") {}
      void UpdateFrame() override { ++frames; }
      int frames = 0;
    } app;
    id = app.frame_timer_id();
    ASSERT_NE(id, 0u);
    // The timer's id holds the frame handler: it cannot be taken, and it runs UpdateFrame.
    EXPECT_FALSE(Application::RegisterHandler(id, [] {}));
    ASSERT_TRUE(Application::RunHandlerForTesting(id));
    EXPECT_EQ(app.frames, 1);
    // It signals at once, then once per interval.
    EXPECT_EQ(app.events().Wait({id}, false, 1000), id);
    EXPECT_EQ(app.events().Wait({id}, false, 1000), id);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
  }
  // Gone with the application.
  EXPECT_FALSE(Application::RunHandlerForTesting(id));
}

// Reads "stamp_record.log" of the current directory as (label, milliseconds) pairs.
std::vector<std::pair<std::string, double>> ReadStamps() {
  std::vector<std::pair<std::string, double>> stamps;
  std::ifstream in("stamp_record.log");
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return {};
    const std::string label = line.substr(line.find_first_not_of(' '), tab - line.find_first_not_of(' '));
    stamps.emplace_back(label, std::stod(line.substr(tab + 1)));
  }
  return stamps;
}

TEST(MessagePump, StampsAroundEveryRoundAlsoWhenTheTimeLimitEndsIt) {
  const auto previous = std::filesystem::current_path();
  const qel_test::TempFolder dir("app_stamps");
  std::filesystem::current_path(dir.path());
  {
    plat::ScopedFakeClock clock;
    int ran = 0;
    for (int i = 0; i < 3; ++i) Application::PostAppMessage([&] { ++ran, clock.AdvanceMs(300); });
    ASSERT_TRUE(stamp_init());
    Application::ProcessMessages();  // two messages, then past 500 ms: the third waits
    EXPECT_EQ(ran, 2);
    Application::ProcessMessages();
    EXPECT_EQ(ran, 3);
    Application::ProcessMessages();  // nothing queued
    stamp_stop();
  }
  const std::vector<std::pair<std::string, double>> expected = {{"sys_begin", 0.0},   {"sys_end", 600.0},
                                                                {"sys_begin", 600.0}, {"sys_end", 900.0},
                                                                {"sys_begin", 900.0}, {"sys_end", 900.0}};
  EXPECT_EQ(ReadStamps(), expected);
  // Outside stamp_init/stamp_stop a round records nothing.
  std::filesystem::remove("stamp_record.log");
  Application::ProcessMessages();
  stamp_stop();
  EXPECT_FALSE(std::filesystem::exists("stamp_record.log"));
  std::filesystem::current_path(previous);
}

TEST(MachineGuidWrappers, GuidTextIsTheGeneratorsText) {
  SetGuidSectionNameForTesting("qel_app_guid_" + std::to_string(getpid()));
  SharedGuidBlock* block = GuidSectionForTesting();
  // Stage a GUID that another process has already computed.
  for (uint8_t i = 0; i < 16; ++i) block->guid[i] = static_cast<uint8_t>(i * 17 + 10);
  block->state = kGuidStateDone;
  EXPECT_EQ(ulbo_dvq::common::GetGuidText(), "0a1b2c3d4e5f708192a3b4c5d6e7f809");
  EXPECT_EQ(ulbo_dvq::common::GetGuidText(), GetMachineGuidText());
  SetGuidSectionNameForTesting("qel_app_guid_done_" + std::to_string(getpid()));
}

}  // namespace
