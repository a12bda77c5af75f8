// Both pipe clients against real peers on this machine (POSIX: Unix sockets in a private pipe
// folder; Windows: the system's named pipes, their DACL for this user alone).
#include <gtest/gtest.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "companion_pipe_client.h"
#include "peers.h"
#include "platform_pipe_client.h"
#ifdef _WIN32
#include "platform/win/user_identity.h"
#endif
#include "task/task_manager.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class PipeClientsTest : public ::testing::Test {
 protected:
  // Pumps the main-thread queue (as the app object's frame does) until `done` or 2 s.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
      Async_task_mgr::ProcessMainThreadTasks();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  qel_test::TempFolder temp_{"qel_helper_pipes"};
  const std::string dir_ = temp_.path().string();
  qel_test::ScopedEnv pipe_dir_{"KEMB_PIPE_DIR", dir_};
};

struct Levels : IGX_proxywrapper_event_handler {
  std::vector<std::pair<int, int>> levels;
  int closed = 0;
  void on_level_up(int32_t c, int32_t l) override { levels.emplace_back(c, l); }
  void on_res_close_team_planner() override { ++closed; }
};

struct Platform : IPC_MerrowEvent {
  std::string ticket, name;
  void OnRecvLoginTicket(const std::string& t) override { ticket = t; }
  void OnRecvSetName(const std::string& n) override { name = n; }
};

TEST_F(PipeClientsTest, WithoutPeersInitializeTimesOutAndRequestsStillQueue) {
  CGX_Proxy_Wrapper companion;
  CDVQ_Proxy_Wrapper platform;
  const auto start = Clock::now();
  EXPECT_EQ(companion.initialize(), -1);
  EXPECT_EQ(platform.initialize(), -1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1800));
  EXPECT_LT(took, std::chrono::seconds(4));
  // The endpoint exists: requests are handed to it (and never sent).
  EXPECT_TRUE(companion.ReqActiveTraits());
  EXPECT_TRUE(platform.NotifyReqLoginTicket());
  Async_task_mgr::ProcessMainThreadTasks();
  companion.uninitialize();
  platform.uninitialize();
  EXPECT_FALSE(companion.ReqApplyFormation());
  EXPECT_FALSE(platform.NotifyReqSetName());
}

TEST_F(PipeClientsTest, RequestsAndAnswersCrossRealPipes) {
  qel_host::CompanionPeer companion_peer;
  qel_host::PlatformPeer platform_peer("the-ticket", "SetA");
  ASSERT_TRUE(companion_peer.Start());
  ASSERT_TRUE(platform_peer.Start());

  CGX_Proxy_Wrapper companion;
  Levels levels;
  companion.AddObserver(&levels);
  ASSERT_EQ(companion.initialize(), 0);
  CDVQ_Proxy_Wrapper platform;
  Platform observer;
  platform.AddObserver(&observer);
  ASSERT_EQ(platform.initialize(), 0);

  EXPECT_TRUE(platform.NotifyReqLoginTicket());
  EXPECT_TRUE(platform.NotifyReqSetName());
  EXPECT_TRUE(companion.ReqCloseTeamPlanner());
  EXPECT_TRUE(companion_peer.SendLevelUp(4, 3));
  EXPECT_TRUE(companion.ReqCurrentLevel());

  std::vector<uint32_t> companion_got, platform_got;
  ASSERT_TRUE(PumpUntil([&] {
    for (uint32_t c : companion_peer.Poll()) companion_got.push_back(c);
    for (uint32_t c : platform_peer.Poll()) platform_got.push_back(c);
    return levels.levels.size() == 2 && levels.closed == 1 && !observer.name.empty() && !observer.ticket.empty();
  }));
  EXPECT_EQ(companion_got, (std::vector<uint32_t>{4, 12}));
  EXPECT_EQ(platform_got, (std::vector<uint32_t>{4, 7}));
  EXPECT_EQ(observer.ticket, "the-ticket");
  EXPECT_EQ(observer.name, "SetA");
  EXPECT_EQ(levels.levels[0], std::make_pair(4, 3));
  EXPECT_EQ(levels.levels[1], std::make_pair(4, 3));  // 13 answers the level, last one less

  // The peer goes away: the clients stay down and keep working without a crash.
  companion_peer.Stop();
  platform_peer.Stop();
  for (int i = 0; i < 50; ++i) {
    Async_task_mgr::ProcessMainThreadTasks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(companion.ReqApplyFormation());  // queued on the broken endpoint, never sent
  companion.uninitialize();
  platform.uninitialize();
}

// The peers serve their pipes to this user alone. POSIX: the socket files lie in the private
// pipe folder (mode 0700) and belong to this user. Windows, where every pipe name is in the one
// system namespace: each pipe's DACL allows this user's SID and nobody else.
TEST_F(PipeClientsTest, PeersServeTheirPipesToThisUserOnly) {
  qel_host::CompanionPeer companion_peer;
  qel_host::PlatformPeer platform_peer("the-ticket", "SetA");
  ASSERT_TRUE(companion_peer.Start());
  ASSERT_TRUE(platform_peer.Start());
  for (const char* name : {companion_wire::kPipeName, platform_wire::kPipeName}) {
    SCOPED_TRACE(name);
#ifdef _WIN32
    // Opened for its security only; the peer takes this as its client and loses it again.
    const std::wstring path = L"\\\\.\\pipe\\kemb_base_pipe" + std::wstring(name, name + std::strlen(name));
    HANDLE pipe = CreateFileW(path.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(pipe);
    ASSERT_NE(dacl, nullptr) << "no DACL: everybody may open the pipe";
    std::vector<uint8_t> me = plat::win::CurrentUserSid();
    ASSERT_FALSE(me.empty());
    EXPECT_GT(dacl->AceCount, 0);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &ace));
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), me.data()))
          << "entry " << i << " allows another SID";
    }
    LocalFree(descriptor);
#else
    const fs::path socket = fs::path(dir_) / (std::string("kemb_base_pipe") + name);
    struct stat info {};
    ASSERT_EQ(lstat(socket.c_str(), &info), 0) << socket;
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, getuid());
    EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  }
  companion_peer.Stop();
  platform_peer.Stop();
}

}  // namespace
