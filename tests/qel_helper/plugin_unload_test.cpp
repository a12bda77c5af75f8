// The real qel_helper.so taken down while the page's asynchronous calls are still queued:
// both real pipe peers, the served mode, and a stand-in game (a copy of sleep named
// Drovenholm.exe, this test's child) with a team-plan file of 200 teams, so that every lineup
// call is a real write. The game is found by name machine-wide: the run holds a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>
#include <algorithm>

#include "companion_pipe_client.h"
#include "core/host.h"
#include "msg/js_bridge.h"
#include "match_system.h"
#include "peers.h"
#include "platform/named_mapping.h"
#include "platform/process_info.h"
#include "platform/windows_path.h"
#include "platform/process_snapshot.h"
#include "stand_in_game.h"

namespace fs = std::filesystem;

namespace {

qel_host::PluginModule& Module() {
  static qel_host::PluginModule* module = [] {
    // The pipe folder of the test's own where the system has one (POSIX; on Windows the pipe
    // names are the system's, and the test holds the lock of the tests that serve them).
    const fs::path folder =
        fs::temp_directory_path() / ("qel_plugin_unload_" + std::to_string(plat::CurrentProcessId()));
    std::string error;
    if (!qel_host::PreparePipes(folder, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    auto* m = new qel_host::PluginModule();
    m->Load(QEL_HELPER_MODULE);
    return m;
  }();
  return *module;
}

void CountReply(void* context, const char*, const char*) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

class PluginUnloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Module().loaded()) << Module().error();
    host_.Use(&Module());
    ASSERT_TRUE(companion_.Start());
    ASSERT_TRUE(platform_.Start());
    WritePlans(200);
    ASSERT_TRUE(game_.Start());
    // The plugin looks for the game once, at the game-mode event: the game must run by then.
    bool running = false;
    for (int i = 0; i < 400 && !running; ++i) {
      running = plat::FindNearestProcessExecutable("Drovenholm.exe") == plat::FilePathToUtf8(game_.exe());
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(running);
  }
  void TearDown() override {
    if (host_.app() != nullptr) {
      host_.Uninit();
      host_.Release();
    }
    companion_.Stop();
    platform_.Stop();
    game_.Stop();
  }
  fs::path plans() const { return game_.team_plan_path(); }
  void WritePlans(int teams) const {
    std::ofstream out(plans(), std::ios::trunc);
    out << "team-data:\n  data:\n    teamMap:\n      QelSet16:\n        teams:\n";
    for (int t = 0; t < teams; ++t) {
      out << "          - {id: id" << t << ", title: team" << t << ", champions: [";
      for (int c = 0; c < 8; ++c) out << (c ? ", " : "") << "{championId: c" << t << "_" << c << "}";
      out << "]}\n";
    }
  }
  // Served, after the game-mode event.
  void StartServed() {
    host_.Create();
    ASSERT_EQ(host_.Init(), 1);
    companion_.SendPacket(companion_wire::Packet(companion_wire::kNotifyGameModeMap, {9, 22, 1090}));
    for (int i = 0; i < 50; ++i) Frame();
    ASSERT_EQ(
        mapping_.OpenExisting(base::js_api_mapping_name(plat::CurrentProcessId()), sizeof(base::comm_center_js_api)),
        0u);
    std::memcpy(&page_, mapping_.view(), sizeof page_);
  }
  // One frame and the peers; returns the frame's own time and counts formation requests.
  std::chrono::steady_clock::duration Frame() {
    const auto start = std::chrono::steady_clock::now();
    host_.RunFrames(1, false);
    const auto took = std::chrono::steady_clock::now() - start;
    for (uint32_t cmd : companion_.Poll()) {
      if (cmd == companion_wire::kReqApplyFormation) {
        ++formations_;
        titles_at_formation_.push_back(FirstTitle());
      }
    }
    platform_.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return took;
  }
  std::string FirstTitle() const {
    const std::string text = PlansText();
    const size_t at = text.find("title: ");
    if (at == std::string::npos) return std::string();
    std::string title = text.substr(at + 7, text.find_first_of(",}\n", at) - at - 7);
    // The plugin writes its texts double-quoted; these titles need no escapes.
    if (title.size() >= 2 && title.front() == '"' && title.back() == '"') title = title.substr(1, title.size() - 2);
    return title;
  }
  std::string Call(const char* service, const char* body) {
    char* reply = nullptr;
    page_.call_service(service, body, &reply);
    std::string text = reply != nullptr ? reply : "(null)";
    page_.free_string(reply);
    return text;
  }
  std::string PlansText() const {
    std::ifstream in(plans());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  qel_host::Host host_;
  qel_host::CompanionPeer companion_;
  qel_host::PlatformPeer platform_{"ticket", "QelSet16"};
  qel_test::StandInGame game_;  // this test's child, removed with the fixture
  plat::NamedMapping mapping_;
  base::comm_center_js_api page_{};
  int formations_ = 0;
  std::vector<std::string> titles_at_formation_;
};

// The team-plan file is large, so each write takes a long while. The frames go on at their
// pace meanwhile, whether the write was asked for by the companion (an army switch) or by the
// page, and the formation is asked for only once the file holds the new army.
TEST_F(PluginUnloadTest, FramesDoNotWaitForTeamPlanWrites) {
  WritePlans(3000);
  StartServed();
  EXPECT_EQ(Call("Srv_QelHelper_SetTeamPlannerNew",
                 "{\"teamName\":\"Run【R】\",\"levels\":[2,4],\"armies\":[[\"a1\"],[\"b1\"]]}"),
            "{\"armies\":[[\"a1\"],[\"b1\"]],\"levels\":[2,4],\"retCode\":0,\"teamName\":\"Run【R】\"}\n");
  // The companion answers the close request (4) with 5, which applies the plan: army 0.
  const auto write_start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest{};
  for (int i = 0; i < 20000 && formations_ < 1; ++i) longest = std::max(longest, Frame());
  const auto write_took = std::chrono::steady_clock::now() - write_start;
  ASSERT_EQ(formations_, 1);
  companion_.SendLevelUp(3, 2);
  for (int i = 0; i < 20000 && formations_ < 2; ++i) longest = std::max(longest, Frame());
  ASSERT_EQ(formations_, 2);
  EXPECT_EQ(titles_at_formation_, (std::vector<std::string>{"Run【R】 - 前期", "Run【R】 - 后期"}));

  // A write from the page's thread: its answer waits for the write, the frames do not.
  std::string reply;
  std::thread page([&] { reply = Call("Srv_QelHelper_SetTeamPlanner", "{\"champs\":[\"p\"],\"team_name\":\"P\"}"); });
  for (int i = 0; i < 20000 && formations_ < 3; ++i) longest = std::max(longest, Frame());
  page.join();
  EXPECT_EQ(reply, "{\"champs\":[\"p\"],\"retCode\":0,\"team_name\":\"P\"}\n");
  EXPECT_EQ(formations_, 3);
  EXPECT_EQ(FirstTitle(), "P");
  const auto ms = [](auto d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf("one write: %lld ms; longest frame: %lld ms\n", ms(write_took), ms(longest));
  EXPECT_GT(write_took, std::chrono::milliseconds(200));  // the file is large enough to show it
  EXPECT_LT(longest, std::chrono::milliseconds(100));
}

TEST_F(PluginUnloadTest, AsyncCallsQueuedAtUninitAndReleaseTouchNothing) {
  StartServed();
  base::comm_center_js_api page = page_;
  const char* body = "{\"champs\":[\"a\"],\"team_name\":\"T\"}";
  // Served, with the game running: a lineup call is answered after its write.
  EXPECT_EQ(Call("Srv_QelHelper_SetTeamPlanner", body), "{\"champs\":[\"a\"],\"retCode\":0,\"team_name\":\"T\"}\n");

  std::atomic<int> replies{0};
  constexpr int kCalls = 500;
  for (int i = 0; i < kCalls; ++i)
    page.call_service_async("Srv_QelHelper_SetTeamPlanner", body, &replies, &CountReply, "");
  const auto start = std::chrono::steady_clock::now();
  host_.Uninit();
  host_.Release();
  // The host's thread waits at most for the writes already running, not for the queue.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(5));
  // From here on nothing writes the file, and every call is still answered (by nobody now),
  // within seconds; the process goes on.
  const std::string after_release = PlansText();
  std::printf("Uninit and release: %lld ms, %d of %d calls answered by then\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
              replies.load(), kCalls);
  for (int i = 0; i < 1000 && replies.load() < kCalls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(replies.load(), kCalls);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(PlansText(), after_release);
}

}  // namespace
