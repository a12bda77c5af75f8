// The real qel_helper.so, driven by the stand-in host as the overlay host drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/host.h"
#include "platform/named_mapping.h"
#include "qel_helper_guide.h"
#include "util/version_number.h"

namespace {

const char* kUserBlock = "Qel{50DF2A79-1004-1124-AE8F-DA35B148C2DB}";
const char* kPeerPipes[] = {"A359EA1996100419991124F67329E15E", "A1996100419991124F359EA67329E15E"};

std::string PipeFolder() {
  return (std::filesystem::temp_directory_path() / ("qel_plugin_test_pipes_" + std::to_string(getpid()))).string();
}

// Both pipe peers, reduced to accepting the connection and holding it, so that Init does not
// wait out the connection time-outs. Nothing is answered.
class SilentPeers {
 public:
  SilentPeers() {
    for (const char* name : kPeerPipes) {
      const std::string path = PipeFolder() + "/kemb_base_pipe" + name;
      ::unlink(path.c_str());
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0) {
        listeners_.push_back(fd);
        paths_.push_back(path);
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentPeers() {
    stop_ = true;
    thread_.join();
    for (int fd : listeners_) ::close(fd);
    for (int fd : accepted_) ::close(fd);
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }

 private:
  void Run() {
    while (!stop_) {
      std::vector<pollfd> fds;
      for (int fd : listeners_) fds.push_back(pollfd{fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (const pollfd& p : fds) {
        if (p.revents & POLLIN) {
          const int client = ::accept(p.fd, nullptr, nullptr);
          if (client >= 0) accepted_.push_back(client);
        }
      }
    }
  }

  std::vector<int> listeners_;
  std::vector<int> accepted_;
  std::vector<std::string> paths_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One module per process: the plugin's process-wide state (logger, task manager) lives as long
// as the module, as in the host.
qel_host::PluginModule& Module() {
  static qel_host::PluginModule* module = [] {
    // No pipe peers: an empty pipe folder of this test's own.
    const std::string pipes = PipeFolder();
    std::filesystem::create_directories(pipes);
    std::filesystem::permissions(pipes, std::filesystem::perms::owner_all);
    setenv("KEMB_PIPE_DIR", pipes.c_str(), 1);
    auto* m = new qel_host::PluginModule();
    m->Load(QEL_HELPER_MODULE);
    return m;
  }();
  return *module;
}

// The user id as the app object holds it. The test is compiled from the same class
// definition, so the app that the module hands out can be read through it.
// (The sanitizer's type check needs the class's type info, which lives in the module only.)
__attribute__((no_sanitize("vptr"))) std::string UserIdOf(Vorn::IVornApp* app) {
  return static_cast<QelHelperGuide*>(app)->UserId();
}

// Index of the first call line that starts with `prefix`, at or after `from`; npos if none.
size_t Find(const std::vector<std::string>& calls, const std::string& prefix, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) return i;
  }
  return std::string::npos;
}

class PluginModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Module().loaded()) << Module().error();
    host_.Use(&Module());
    plat::NamedMapping::Unlink(kUserBlock);
  }
  void TearDown() override {
    if (host_.app() != nullptr) {
      host_.Uninit();
      host_.Release();
    }
    block_.Close();
  }

  // Creates the user block as the other process would, with `bytes` at offset 20.
  void WriteUserBlock(const std::string& bytes) {
    ASSERT_EQ(block_.CreateOrOpen(kUserBlock, 2048), 0u);
    auto* view = static_cast<uint8_t*>(block_.view());
    std::memset(view, 'Z', 20);
    std::memcpy(view + 20, bytes.data(), bytes.size());
  }

  qel_host::Host host_;
  plat::NamedMapping block_;
};

class PluginWithPeersTest : public PluginModuleTest {
 protected:
  SilentPeers peers_;
};

TEST_F(PluginModuleTest, IdentityValuesAndOneAppObject) {
  Vorn::IVornApp* app = host_.Create();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->GetAppId(), 112);
  EXPECT_EQ(app->GetAppCode(), 57409);
  ASSERT_NE(app->GetAppText(), nullptr);
  EXPECT_EQ(app->GetAppText()[0], u'\0');
  EXPECT_EQ(app->GetAppState(), 0);
  EXPECT_EQ(app->GetAppOption(), 0);
  EXPECT_EQ(app->GetAppFlags(), 0);
  app->OnHostNotify(5);
  app->OnHostSignal();
  app->OnHostMessage(1, 2, 3);
  EXPECT_EQ(Module().create()(), app);  // a second call returns the same object

  ulbo_dvq::common::VersionNumber version;
  ASSERT_TRUE(ulbo_dvq::common::GetFileVersion(QEL_HELPER_MODULE, version));
  EXPECT_EQ(ulbo_dvq::common::FormatVersion(version), "1.0.0.1");
}

// Answers like an app object, but is none.
class NotTheApp : public Vorn::IVornApp {
 public:
  int32_t Init(Vorn::IVornProxy*) override { return 0; }
  void Uninit() override {}
  int32_t GetAppId() override { return 99; }
  const char16_t* GetAppText() override { return u""; }
  int32_t GetAppCode() override { return 0; }
  void OnHostNotify(uint32_t) override {}
  int32_t GetAppState() override { return 0; }
  void OnFrame(uint32_t) override {}
  void OnHostSignal() override {}
  void OnHostMessage(uint32_t, uint32_t, uint32_t) override {}
  int32_t GetAppOption() override { return 0; }
  int32_t GetAppFlags() override { return 0; }
};

TEST_F(PluginModuleTest, ReleaseIgnoresNullAndForeignObjects) {
  Vorn::IVornApp* app = host_.Create();
  Module().release()(nullptr);
  NotTheApp other;
  Module().release()(&other);
  EXPECT_EQ(Module().create()(), app);  // still the same, living object
  EXPECT_EQ(app->GetAppId(), 112);
}

TEST_F(PluginModuleTest, FramesAndUninitBeforeInit) {
  Vorn::IVornApp* app = host_.Create();
  host_.RunFrames(5, false);
  host_.Uninit();
  host_.Release();
  EXPECT_EQ(host_.app(), nullptr);
  for (const std::string& call : host_.recorder().calls())
    EXPECT_EQ(call.rfind("proxy.", 0), std::string::npos) << call;
  (void)app;
}

TEST_F(PluginModuleTest, InitWithoutPeersRegistersHotKeysAndRuns) {
  host_.Create();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(host_.Init(), 1);  // after both connection attempts have timed out
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  host_.RunFrames(40, false);
  host_.PressKey(0x71);
  host_.ReleaseKey(0x71);
  host_.PressKey(0xC0);
  host_.Uninit();
  host_.Release();
  const auto calls = host_.recorder().calls();
  const size_t create = Find(calls, "host.CreateVornApp");
  const size_t init = Find(calls, "host.Init");
  const size_t f2_press = Find(calls, "hotkey.AddPress 0x71 1 0", init);
  const size_t f2_release = Find(calls, "hotkey.AddRelease 0x71 1 0", f2_press);
  const size_t bq_press = Find(calls, "hotkey.AddPress 0xC0 1 0", f2_release);
  const size_t bq_release = Find(calls, "hotkey.AddRelease 0xC0 1 0", bq_press);
  const size_t uninit = Find(calls, "host.Uninit", bq_release);
  const size_t release = Find(calls, "host.ReleaseVornApp", uninit);
  for (size_t index : {create, init, f2_press, f2_release, bq_press, bq_release, uninit, release}) {
    EXPECT_NE(index, std::string::npos);
  }
  EXPECT_LT(create, init);
  // The helper button's window is made before the hot keys are registered.
  const size_t button =
      Find(calls, "ui.CreateWindow qel_helper\\helper_btn.wzl/FayloUILayout/UIObject?root 57345", init);
  EXPECT_NE(button, std::string::npos);
  EXPECT_LT(button, f2_press);
  EXPECT_EQ(host_.hot_keys().registration_count(), 4u);
  // Every window the plugin made is gone after Uninit.
  for (qel_host::HostWindow* window : host_.ui().AllWindows()) EXPECT_TRUE(window->destroyed()) << window->name();
  EXPECT_EQ(host_.ui().sink_count(), 0u);
}

TEST_F(PluginWithPeersTest, HotKeysAfterReleaseReachNothing) {
  host_.Create();
  host_.Init();
  host_.Uninit();
  host_.Release();
  // The host has no way to drop the hot keys: it may still call them, and must find a live,
  // empty listener.
  EXPECT_EQ(host_.PressKey(0x71), 1);
  EXPECT_EQ(host_.ReleaseKey(0x71), 1);
  EXPECT_EQ(host_.PressKey(0xC0), 1);
}

TEST_F(PluginWithPeersTest, InitWithNullProxyOrWithoutUiSystem) {
  host_.Create();
  EXPECT_EQ(host_.Init(/*null_proxy=*/true), 1);
  host_.RunFrames(3, false);
  host_.Uninit();
  host_.Release();
  EXPECT_EQ(Find(host_.recorder().calls(), "proxy."), std::string::npos);

  qel_host::Host second;
  second.Use(&Module());
  second.proxy().set_ui_system_present(false);
  second.Create();
  EXPECT_EQ(second.Init(), 1);
  second.RunFrames(3, false);
  second.ClickButton();
  second.Uninit();
  second.Release();
  EXPECT_TRUE(second.ui().AllWindows().empty());
  EXPECT_EQ(second.hot_keys().registration_count(), 4u);
}

TEST_F(PluginWithPeersTest, UserIdFromTheBlock) {
  struct Case {
    std::string bytes;  // from offset 20
    std::string user_id;
  } cases[] = {
      {std::string("player-42\0tail", 14), "player-42"},
      {std::string(""), ""},
      // No NUL in bytes 20..151: the whole 132 bytes, and nothing past them.
      {std::string(200, 'u'), std::string(132, 'u')},
  };
  for (const Case& c : cases) {
    WriteUserBlock(c.bytes);
    Vorn::IVornApp* app = host_.Create();
    ASSERT_EQ(host_.Init(), 1);
    EXPECT_EQ(UserIdOf(app), c.user_id);
    host_.Uninit();
    host_.Release();
    block_.Close();
  }
}

TEST_F(PluginWithPeersTest, UserBlockSmallerThanItsSizeIsNotRead) {
  ASSERT_EQ(block_.CreateOrOpen(kUserBlock, 100), 0u);
  std::memset(block_.view(), 'u', 100);
  Vorn::IVornApp* app = host_.Create();
  ASSERT_EQ(host_.Init(), 1);
  EXPECT_EQ(UserIdOf(app), "");                          // the view of 2048 bytes cannot be made
  EXPECT_EQ(host_.hot_keys().registration_count(), 4u);  // and Init went on
}

TEST_F(PluginWithPeersTest, MissingUserBlockGivesAnEmptyId) {
  Vorn::IVornApp* app = host_.Create();
  ASSERT_EQ(host_.Init(), 1);
  EXPECT_EQ(UserIdOf(app), "");
  host_.RunFrames(2, false);
}

// The page's side of the bridge: the six entry points that the plugin publishes.
struct PageTable {
  void (*call_service)(const char* name, const char* body, char** out);
  void* add_listener;
  void* remove_listeners;
  void (*free_string)(char* buffer);
  void* send_broadcast;
  void* call_service_async;
};

std::string CallService(const PageTable& table, const char* name, const char* body) {
  char* reply = nullptr;
  table.call_service(name, body, &reply);
  std::string text = reply != nullptr ? reply : "(null)";
  table.free_string(reply);
  return text;
}

TEST_F(PluginWithPeersTest, PageRequestsAfterUninitFindNoPipeClient) {
  host_.Create();
  ASSERT_EQ(host_.Init(), 1);
  plat::NamedMapping mapping;
  ASSERT_EQ(mapping.OpenExisting("comm_center" + std::to_string(getpid()), sizeof(PageTable)), 0u);
  PageTable table;
  std::memcpy(&table, mapping.view(), sizeof table);
  EXPECT_EQ(CallService(table, "Srv_QelHelper_ReqActiveTraits", "{\"seq_num_\":3}"), "null\n");
  host_.RunFrames(2, false);
  host_.Uninit();
  // The pipe clients are deleted now, while the page can still reach the helper button until
  // the app object goes: every request that would send on a pipe must find none.
  for (const char* service : {"Srv_QelHelper_ReqActiveTraits", "Srv_QelHelper_ReqCurrentLeve",
                              "Srv_QelHelper_GetLoginTicket", "Srv_QelHelper_ClosePanel"}) {
    CallService(table, service, "{}");
  }
  CallService(table, "Srv_QelHelper_SetTeamPlannerNew", "{\"armies\":[[\"a\"]],\"levels\":[1],\"teamName\":\"x\"}");
  host_.RunFrames(2, false);
  host_.Release();
}

TEST_F(PluginWithPeersTest, ANewAppAfterRelease) {
  Vorn::IVornApp* first = host_.Create();
  host_.Init();
  host_.Uninit();
  host_.Release();
  Vorn::IVornApp* second = host_.Create();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetAppId(), 112);
  EXPECT_EQ(host_.Init(), 1);
  (void)first;
}

}  // namespace
