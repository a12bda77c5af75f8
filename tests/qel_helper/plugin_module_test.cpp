// The real plugin module (qel_helper.so, or qel_helper.dll through LoadLibraryW), driven by the
// stand-in host as the overlay host drives it. The module runs from a copy in a folder named
// with Chinese characters, as under a player's profile folder, with that folder's root as the
// current folder: it reads its settings (kemb.cfg) there and writes its log above its own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "companion_pipe_client.h"
#include "core/host.h"
#include "log_reader.h"
#include "match_system.h"
#include "msg/js_bridge.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/folder.h"
#include "platform/loadable_module.h"
#include "platform/module_path.h"
#include "platform/named_mapping.h"
#include "platform/pipe_transport.h"
#include "platform/process_info.h"
#include "platform/windows_path.h"
#include "platform_pipe_client.h"
#include "qel_helper_guide.h"
#include "stand_in_game.h"
#include "temp_folder.h"
#include "util/version_number.h"

namespace fs = std::filesystem;

namespace {

const char* kUserBlock = "Qel{50DF2A79-1004-1124-AE8F-DA35B148C2DB}";
const char* kPeerPipes[] = {platform_wire::kPipeName, companion_wire::kPipeName};

// The run's folder: <temp>/qel_插件_<pid>/ with plugin/ (the module's copy), log/ (where the
// plugin logs, the folder above its own), kemb.cfg and, on POSIX, pipes/ (the pipe folder).
fs::path RunFolder() {
  static const fs::path folder = plat::TempFolder() / plat::FilePathFromUtf8("qel_\xe6\x8f\x92\xe4\xbb\xb6_" +
                                                                             std::to_string(plat::CurrentProcessId()));
  return folder;
}

// The module as the build made it; on Windows the one beside this program (the build's bin/),
// which needs no translation of the build's POSIX path.
fs::path BuiltModule() {
#ifdef _WIN32
  return plat::ExecutablePath().parent_path() / "qel_helper.dll";
#else
  return plat::FilePathFromUtf8(QEL_HELPER_MODULE);
#endif
}

fs::path ModuleCopy() { return RunFolder() / "plugin" / BuiltModule().filename(); }

// Writes the plugin's settings file, in the current folder.
void WriteSettings(int log_level) {
  qel_test::WriteWholeFile(RunFolder() / "kemb.cfg", "[log]\r\nlevel=" + std::to_string(log_level) + "\r\n");
}

// Both pipe peers, reduced to accepting the connection and holding it, so that Init does not
// wait out the connection time-outs. Nothing is answered; the companion's side may send.
class SilentPeers {
 public:
  SilentPeers();
  ~SilentPeers() {
    stop_.Set();
    for (std::thread& t : threads_) t.join();
  }

  // Sends one packet, length-prefixed, on the companion's pipe once the plugin has connected
  // (waiting up to two seconds for it). False when it is not connected or the write fails.
  bool SendToCompanion(const std::string& packet) {
    for (int waited = 0; waited < 200; ++waited) {
      {
        std::lock_guard<std::mutex> lock(accepted_lock_);
        if (companion_ != nullptr) {
          std::string frame(4, '\0');
          plat::StoreLe32(frame.data(), static_cast<uint32_t>(packet.size()));
          frame += packet;
          return companion_->Write(frame.data(), frame.size(), stop_) == plat::kPipeOk;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  plat::PipeStopEvent stop_;
  std::vector<std::unique_ptr<plat::PipeListener>> listeners_;
  std::mutex accepted_lock_;
  std::vector<std::unique_ptr<plat::PipeConnection>> accepted_;  // under accepted_lock_
  plat::PipeConnection* companion_ = nullptr;                    // the last accepted on its pipe
  std::vector<std::thread> threads_;
};

// One module per process: the plugin's process-wide state (logger, task manager) lives as long
// as the module, as in the host.
qel_host::PluginModule& Module() {
  static qel_host::PluginModule* module = [] {
    std::error_code ec;
    fs::remove_all(RunFolder(), ec);
    fs::create_directories(RunFolder() / "plugin");
    // No pipe peers: an empty pipe folder of this test's own (Windows' pipes need none).
    std::string error;
    if (!qel_host::PreparePipes(RunFolder(), &error)) ADD_FAILURE() << error;
    fs::copy_file(BuiltModule(), ModuleCopy(), fs::copy_options::overwrite_existing, ec);
    // The plugin reads .\kemb.cfg from the current folder.
    WriteSettings(3);
    fs::current_path(RunFolder(), ec);
    auto* m = new qel_host::PluginModule();
    m->Load(plat::FilePathToUtf8(ModuleCopy()));
    return m;
  }();
  return *module;
}

// Removes the run's folder at the end (on Windows the loaded module's copy stays).
class RunFolderCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    fs::current_path(plat::TempFolder(), ec);
    fs::remove_all(RunFolder(), ec);
  }
};
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new RunFolderCleanup);

SilentPeers::SilentPeers() {
  Module();  // the pipe folder is set first
  for (const char* name : kPeerPipes) {
    std::unique_ptr<plat::PipeListener> listener;
    plat::PipeListener::Create(name, plat::PipeFraming::kByteStream, &listener);
    listeners_.push_back(std::move(listener));  // null when it could not be made
  }
  // One thread per pipe: each listener is used by its own thread only; the connections are
  // kept until the peers go.
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (listeners_[i] == nullptr) continue;
    const bool companion = std::string(kPeerPipes[i]) == companion_wire::kPipeName;
    threads_.emplace_back([this, l = listeners_[i].get(), companion] {
      while (!stop_.IsSet()) {
        std::unique_ptr<plat::PipeConnection> client;
        if (l->Accept(20, stop_, &client) == plat::kPipeOk) {
          std::lock_guard<std::mutex> lock(accepted_lock_);
          if (companion) companion_ = client.get();
          accepted_.push_back(std::move(client));
        }
      }
    });
  }
}

// The user id as the app object holds it. The test is compiled from the same class
// definition, so the app that the module hands out can be read through it.
// (The sanitizer's type check needs the class's type info, which lives in the module only.)
#if defined(__clang__) || !defined(_WIN32)
__attribute__((no_sanitize("vptr")))
#endif
std::string
UserIdOf(Vorn::IVornApp* app) {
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
  ASSERT_TRUE(ulbo_dvq::common::GetFileVersion(plat::FilePathToUtf8(ModuleCopy()), version));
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

// The page's side of the bridge: the six entry points that the plugin publishes.
using PageTable = base::comm_center_js_api;

std::string CallService(const PageTable& table, const char* name, const char* body) {
  char* reply = nullptr;
  table.call_service(name, body, &reply);
  std::string text = reply != nullptr ? reply : "(null)";
  table.free_string(reply);
  return text;
}

// The plugin in a folder named with Chinese characters reads its settings from kemb.cfg in the
// current folder (level 7 turns its log file off), edits the team-plan file of the game that
// runs beside it, and writes its log file in the folder above its own; the log reader reads the
// file back: a log file of this run, enciphered for the build's recipient keys (whose private
// keys no test holds, so the text itself stays unread).
TEST_F(PluginWithPeersTest, InAChineseFolderItReadsItsSettingsEditsTheTeamPlanAndLogs) {
  const fs::path log_folder = RunFolder() / "log";
  auto log_files = [&log_folder] {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(log_folder, ec)) {
      if (entry.is_regular_file() && entry.path().extension() == ".log") files.push_back(entry.path());
    }
    return files;
  };
  for (const fs::path& file : log_files()) fs::remove(file);

  // Level 7: nothing but the file's head and the logger's own lines.
  WriteSettings(7);
  host_.Create();
  ASSERT_EQ(host_.Init(), 1);
  host_.RunFrames(5, false);
  host_.Uninit();
  host_.Release();
  std::vector<fs::path> files = log_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string quiet = qel_test::ReadWholeFile(files[0]);
  fs::remove(files[0]);

  // Level 0 (DEBUG): every line of the run, in which the page sets a lineup in the game's
  // team-plan file once the companion has told a served mode.
  WriteSettings(0);
  qel_test::StandInGame game;
  ASSERT_TRUE(game.Start());
  const int64_t started = plat::WallClockSeconds();
  host_.Create();
  ASSERT_EQ(host_.Init(), 1);
  ASSERT_TRUE(peers_.SendToCompanion(companion_wire::Packet(companion_wire::kNotifyGameModeMap, {9, 22, 1090})));
  bool served = false;  // the panel's page is loaded for the served queue
  for (int i = 0; i < 300 && !served; ++i) {
    host_.RunFrames(1, false);
    for (const std::string& call : host_.recorder().calls()) {
      served = served || (call.rfind("browser.Navigate", 0) == 0 && call.find("game_mode=1090") != std::string::npos);
    }
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(served);
  plat::NamedMapping mapping;
  ASSERT_EQ(mapping.OpenExisting(base::js_api_mapping_name(plat::CurrentProcessId()), sizeof(PageTable)), 0u);
  PageTable table;
  std::memcpy(&table, mapping.view(), sizeof table);
  EXPECT_EQ(CallService(table, "Srv_QelHelper_SetTeamPlanner", "{\"champs\":[\"a\",\"b\"],\"team_name\":\"T\"}"),
            "{\"champs\":[\"a\",\"b\"],\"retCode\":0,\"team_name\":\"T\"}\n");
  host_.RunFrames(2, false);
  host_.Uninit();
  host_.Release();
  const std::string plan = qel_test::ReadWholeFile(game.team_plan_path());
  EXPECT_NE(plan.find("championId: \"a\""), std::string::npos) << plan;
  EXPECT_NE(plan.find("championId: \"b\""), std::string::npos) << plan;
  EXPECT_NE(plan.find("title: \"T\""), std::string::npos) << plan;

  files = log_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(plat::FilePathToUtf8(files[0]).rfind(plat::FilePathToUtf8(log_folder / "lumora.qel_helper."), 0), 0u)
      << plat::FilePathToUtf8(files[0]);
  const std::string bytes = qel_test::ReadWholeFile(files[0]);
  EXPECT_GT(bytes.size(), quiet.size() * 2) << "the level in kemb.cfg was not taken";
  for (const std::string* file : {&quiet, &bytes}) {
    const log_tools::ReadReport report = log_tools::ReadLogContainer(*file, std::nullopt, [](std::string_view) {});
    EXPECT_EQ(report.kind, log_tools::ContainerKind::kLogFile);
    EXPECT_TRUE(report.encrypted);
    EXPECT_GE(static_cast<int64_t>(report.created), started - 30);
    EXPECT_LE(static_cast<int64_t>(report.created), plat::WallClockSeconds() + 2);
  }
  WriteSettings(3);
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
#ifdef _WIN32
  // A section is sized in whole pages where the system rounds it up (wine does): then the view
  // of 2048 bytes is made and the rest past the block's 100 bytes reads as zeros; where it keeps
  // the 100 bytes, the view cannot be made. Either way nothing past the block is taken.
  const std::string id = UserIdOf(app);
  EXPECT_TRUE(id.empty() || id == std::string(80, 'u')) << id;
#else
  EXPECT_EQ(UserIdOf(app), "");  // the view of 2048 bytes cannot be made
#endif
  EXPECT_EQ(host_.hot_keys().registration_count(), 4u);  // and Init went on
}

TEST_F(PluginWithPeersTest, MissingUserBlockGivesAnEmptyId) {
  Vorn::IVornApp* app = host_.Create();
  ASSERT_EQ(host_.Init(), 1);
  EXPECT_EQ(UserIdOf(app), "");
  host_.RunFrames(2, false);
}

TEST_F(PluginWithPeersTest, PageRequestsAfterUninitFindNoPipeClient) {
  host_.Create();
  ASSERT_EQ(host_.Init(), 1);
  plat::NamedMapping mapping;
  ASSERT_EQ(mapping.OpenExisting(base::js_api_mapping_name(plat::CurrentProcessId()), sizeof(PageTable)), 0u);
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

// A second copy of the module, used and unloaded, goes from the process: no per-thread object
// of the plugin pins it (or keeps it mapped), and its file can then be removed.
TEST_F(PluginWithPeersTest, UnloadedAfterUseTheModuleIsGone) {
  const fs::path copy = RunFolder() / "plugin" / ("second_" + BuiltModule().filename().string());
  std::error_code ec;
  ASSERT_TRUE(fs::copy_file(BuiltModule(), copy, fs::copy_options::overwrite_existing, ec)) << ec.message();
  {
    qel_host::PluginModule module;
    ASSERT_TRUE(module.Load(plat::FilePathToUtf8(copy))) << module.error();
    qel_host::Host host;
    host.Use(&module);
    ASSERT_NE(host.Create(), nullptr);
    EXPECT_EQ(host.Init(), 1);
    host.RunFrames(10, false);
    host.Uninit();
    host.Release();
    ASSERT_TRUE(plat::ModuleMapped(plat::FilePathToUtf8(copy)));
    module.Unload();
  }
  EXPECT_FALSE(plat::ModuleMapped(plat::FilePathToUtf8(copy)));
  EXPECT_TRUE(fs::remove(copy, ec)) << ec.message();
}

}  // namespace
