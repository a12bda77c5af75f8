// OnFrame of the loaded qel_helper.so in the served mode with nothing arriving, and the frame
// in which an army switch (a level-up while the plan switches by level) is handled, with
// team-plan files of 2, 20 and 200 teams. The host here is silent (its windows and services do
// nothing and allocate nothing), so the allocation count is the plugin's own. Allocations are
// counted by a replaced global operator new, which the module's calls reach as well. A
// stand-in game process (a copy of /bin/sleep named Drovenholm.exe, a child of this process)
// gives the team-plan file its folder.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <new>
#include <thread>

#include "allocation_counter.h"
#include "companion_pipe_client.h"
#include "host/vorn.h"
#include "msg/js_bridge.h"
#include "peers.h"
#include "platform/named_mapping.h"
#include "platform/process_snapshot.h"

namespace {

struct SilentObject : Faylo::IObject {
  uint32_t GetId() override { return 7; }
  Vorn::IBrowserControl* AsBrowser() override { return nullptr; }
};

struct SilentBrowser : Faylo::IObject, Vorn::IBrowserControl {
  uint32_t GetId() override { return 8; }
  Vorn::IBrowserControl* AsBrowser() override { return this; }
  void SetRect(const Vorn::Rect*) override {}
  bool Navigate(const char16_t*) override { return true; }
};

struct SilentWindow : Vorn::IWindow, Faylo::IControlContainer {
  int32_t IsShown() override { return shown; }
  Faylo::IObject* GetRootObject() override { return &root; }
  void Show(bool s, int32_t) override { shown = s ? 1 : 0; }
  void SetRect(const Vorn::Rect* r) override { rect = *r; }
  void GetRect(Vorn::Rect* r) override { *r = rect; }
  Faylo::IControlContainer* GetControlContainer() override { return this; }
  uint32_t FindChild(const char16_t*, uint32_t) override { return 8; }
  Faylo::IObject* GetObject(uint32_t id) override {
    if (id == 8) return &browser;
    return &root;
  }
  void AddHandler(uint32_t, Faylo::IUILibEvent*) override {}
  void RemoveHandler(uint32_t, Faylo::IUILibEvent*) override {}
  int32_t shown = 0;
  Vorn::Rect rect{};
  SilentObject root;
  SilentBrowser browser;
};

struct SilentUi : Vorn::IUISystem {
  void AddSink(Vorn::IUISysEvent*, int32_t) override {}
  void RemoveSink(Vorn::IUISysEvent*) override {}
  Vorn::IWindow* CreateWindow(const char16_t*, uint32_t) override {
    if (used >= 4) return nullptr;
    return &windows[used++];
  }
  void DestroyWindow(Vorn::IWindow*) override {}
  Faylo::IControlContainer* GetEventSource(uint32_t) override { return &windows[0]; }
  void PlaceWindow(Vorn::IWindow*, bool, const Vorn::Rect*, int32_t) override { ++placements; }
  SilentWindow windows[4];
  int used = 0;
  uint64_t placements = 0;
};

struct SilentHotKeys : Vorn::IHotKeyService {
  uint32_t AddPressHotKey(uint32_t, Vorn::IHotKeyEvent*, int32_t, int32_t) override { return ++next; }
  uint32_t AddReleaseHotKey(uint32_t, Vorn::IHotKeyEvent*, int32_t, int32_t) override { return ++next; }
  uint32_t next = 0;
};

struct SilentProxy : Vorn::IVornProxy {
  Vorn::IVornService* GetService(int32_t index) override {
    if (index == Vorn::kServiceUISystem) return &ui;
    if (index == Vorn::kServiceHotKey) return &keys;
    return nullptr;
  }
  SilentUi ui;
  SilentHotKeys keys;
};

struct ServedPlugin {
  ServedPlugin() {
    char tmpl[] = "/tmp/qel_bench_XXXXXX";
    folder = mkdtemp(tmpl);
    setenv("KEMB_PIPE_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/game/Config");
    std::filesystem::copy_file("/bin/sleep", folder + "/game/Drovenholm.exe");
    game = fork();
    if (game == 0) {
      execl((folder + "/game/Drovenholm.exe").c_str(), "Drovenholm.exe", "3600", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The plugin looks for the game at the game-mode event: it must run by then.
    for (int i = 0; i < 400; ++i) {
      if (plat::FindNearestProcessExecutable("Drovenholm.exe") == folder + "/game/Drovenholm.exe") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    companion.Start();
    platform.Start();
    // Its own copy, so its log folder is the temporary one.
    std::filesystem::create_directories(folder + "/plugin");
    std::filesystem::copy_file(QEL_HELPER_MODULE, folder + "/plugin/qel_helper.so");
    handle = dlopen((folder + "/plugin/qel_helper.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "dlopen: %s\n", dlerror());
      std::abort();
    }
    auto create = reinterpret_cast<Vorn::CreateVornAppFn>(dlsym(handle, Vorn::kCreateVornAppName));
    release = reinterpret_cast<Vorn::ReleaseVornAppFn>(dlsym(handle, Vorn::kReleaseVornAppName));
    app = create();
    app->Init(&proxy);
    using namespace companion_wire;
    companion.SendPacket(Packet(kNotifyInit));
    companion.SendPacket(Packet(kNotifyGameStart));
    companion.SendPacket(Packet(kNotifyGameModeMap, {9, 22, 1090}));
    // Served: the panel is loaded, and from then on the web view places it every frame.
    for (int i = 0; i < 5000 && proxy.ui.placements == 0; ++i) {
      app->OnFrame(0);
      companion.Poll();
      platform.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (proxy.ui.placements == 0) {
      std::fprintf(stderr, "the plugin did not reach the served mode\n");
      std::abort();
    }
    for (int i = 0; i < 100; ++i) {
      app->OnFrame(0);
      companion.Poll();
      platform.Poll();
    }
    if (mapping.OpenExisting("comm_center" + std::to_string(getpid()), sizeof page) != 0) {
      std::fprintf(stderr, "no page table\n");
      std::abort();
    }
    std::memcpy(&page, mapping.view(), sizeof page);
    page.add_listener("Msg_QelHelper_NotifyLevelUp", this, [](void* self, const char*, const char*) {
      static_cast<ServedPlugin*>(self)->level_ups.fetch_add(1);
    });
  }
  // Frames (and the peers) until the companion has been asked for the formation `count` more
  // times; false after about two seconds.
  bool FramesUntilFormation(int count = 1) {
    for (int i = 0; i < 2000 && count > 0; ++i) {
      app->OnFrame(0);
      for (uint32_t cmd : companion.Poll()) count -= cmd == companion_wire::kReqApplyFormation ? 1 : 0;
      platform.Poll();
      if (count > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return count <= 0;
  }
  std::string TeamPlanPath() const { return folder + "/game/Config/QelTeamPlansPreferences.yaml"; }
  ~ServedPlugin() {
    app->Uninit();
    release(app);
    companion.Stop();
    platform.Stop();
    if (game > 0) {
      kill(game, SIGKILL);
      waitpid(game, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  qel_host::CompanionPeer companion;
  qel_host::PlatformPeer platform{"bench-ticket", "QelSet16"};
  SilentProxy proxy;
  void* handle = nullptr;
  Vorn::IVornApp* app = nullptr;
  Vorn::ReleaseVornAppFn release = nullptr;
  pid_t game = -1;
  plat::NamedMapping mapping;
  base::comm_center_js_api page{};
  std::atomic<int> level_ups{0};
};

ServedPlugin* g_plugin = nullptr;

void BM_OnFrameServedIdle(benchmark::State& state) {
  Vorn::IVornApp* app = g_plugin->app;
  const uint64_t before = qel_test::AllocationCount();
  for (auto _ : state) app->OnFrame(0);
  const uint64_t allocations = qel_test::AllocationCount() - before;
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.counters["panel_placements"] = benchmark::Counter(static_cast<double>(g_plugin->proxy.ui.placements));
}
BENCHMARK(BM_OnFrameServedIdle);

// A team-plan file of `teams` teams of eight champions each.
void WriteTeamPlans(const std::string& path, int teams) {
  std::ofstream out(path, std::ios::trunc);
  out << "team-data:\n  data:\n    remindersEnabled: false\n    teamMap:\n      QelSet16:\n        teams:\n";
  for (int t = 0; t < teams; ++t) {
    out << "          - id: " << std::setw(8) << std::setfill('0') << t << "-0000-4000-8000-000000000000\n"
        << "            title: Team " << t << "\n            champions:\n";
    for (int c = 0; c < 8; ++c) out << "              - championId: Champ" << t << "_" << c << "\n";
  }
}

// The frame in which a level-up is handled, alone on the clock: with range(1) set, each
// level-up switches the army (a team-plan write, then the formation request); without, the
// stage stays (the notification only), for comparison.
void BM_OnFrameArmySwitch(benchmark::State& state) {
  const bool switching = state.range(1) != 0;
  ServedPlugin& p = *g_plugin;
  WriteTeamPlans(p.TeamPlanPath(), static_cast<int>(state.range(0)));
  char* reply = nullptr;
  p.page.call_service("Srv_QelHelper_SetTeamPlannerNew",
                      "{\"teamName\":\"Bench【B】\",\"levels\":[2,4],"
                      "\"armies\":[[\"a1\",\"a2\",\"a3\"],[\"b1\",\"b2\",\"b3\",\"b4\"]]}",
                      &reply);
  p.page.free_string(reply);
  // The close answer applies the plan and turns switching by level on.
  p.companion.SendPacket(companion_wire::Packet(companion_wire::kResCloseTeamPlanner));
  if (!p.FramesUntilFormation()) {
    state.SkipWithError("the plan was not applied");
    return;
  }
  int32_t level = 3;
  for (auto _ : state) {
    const int seen = p.level_ups.load();
    p.companion.SendLevelUp(level, level - 1);
    if (switching) {
      level = level == 3 ? 1 : 3;
    } else {
      level = level == 1 ? 0 : 1;
    }
    double frame_seconds = 0;
    for (int i = 0; i < 2000 && p.level_ups.load() == seen; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const auto start = std::chrono::steady_clock::now();
      p.app->OnFrame(0);
      frame_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetIterationTime(frame_seconds);
    if (switching && !p.FramesUntilFormation()) {
      state.SkipWithError("the army was not written");
      return;
    }
  }
}
BENCHMARK(BM_OnFrameArmySwitch)
    ->ArgNames({"teams", "switch"})
    ->Args({2, 1})
    ->Args({20, 1})
    ->Args({200, 1})
    ->Args({20, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// A virtual call into the module that does nothing: the floor under OnFrame.
void BM_EmptyAppCall(benchmark::State& state) {
  Vorn::IVornApp* app = g_plugin->app;
  for (auto _ : state) app->OnHostSignal();
}
BENCHMARK(BM_EmptyAppCall);

}  // namespace

int main(int argc, char** argv) {
  ServedPlugin plugin;
  g_plugin = &plugin;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_plugin = nullptr;
  return 0;
}
