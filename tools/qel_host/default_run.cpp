#include "default_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <vector>

#include "core/host.h"
#include "platform/windows_path.h"

namespace qel_host {

namespace {

// Prints the events a person follows, as they happen.
class ConsoleEvents : public HostEvents {
 public:
  void OnNavigate(std::string_view window, std::string_view url, bool accepted) override {
    std::lock_guard<std::mutex> hold(mutex_);
    fmt::print("  [{}] navigate {}{}\n", window, url, accepted ? "" : " (refused)");
    urls_.emplace_back(url);
  }
  void OnPlace(std::string_view window, const Vorn::Rect& r, bool shown) override {
    std::lock_guard<std::mutex> hold(mutex_);
    fmt::print("  [{}] placed at ({}, {}, {}, {}), {}\n", window, r.left, r.top, r.right, r.bottom,
               shown ? "shown" : "hidden");
  }
  void OnShow(std::string_view window, bool shown) override {
    std::lock_guard<std::mutex> hold(mutex_);
    fmt::print("  [{}] {}\n", window, shown ? "shown" : "hidden");
  }
  std::vector<std::string> urls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return urls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
};

std::string NewestLogFile(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::string newest;
  fs::file_time_type newest_time{};
  for (fs::directory_iterator it(plat::FilePathFromUtf8(folder), error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error) || it->path().extension() != ".log") continue;
    const auto when = it->last_write_time(error);
    if (newest.empty() || when > newest_time) {
      newest = plat::FilePathToUtf8(it->path());
      newest_time = when;
    }
  }
  return newest;
}

}  // namespace

int RunDefault(const DefaultRunOptions& options) {
  Host host;
  ConsoleEvents console;
  host.recorder().set_next(&console);
  fmt::print("qel_host: loading {}\n", options.module_path);
  if (!host.Load(options.module_path)) {
    fmt::print(stderr, "qel_host: cannot load the plugin: {}\n", host.module()->error());
    return 1;
  }
  Vorn::IVornApp* app = host.Create();
  if (app == nullptr) {
    fmt::print(stderr, "qel_host: CreateVornApp returned null\n");
    return 1;
  }
  fmt::print("qel_host: app id {}, app code {}\n", app->GetAppId(), app->GetAppCode());
  fmt::print("qel_host: Init (the two pipe peers are not running here: each connection waits 1 s)\n");
  const int32_t init_result = host.Init();
  fmt::print("qel_host: Init returned {}\n", init_result);

  const int frames = std::max(1, static_cast<int>(options.seconds * 60));
  fmt::print("qel_host: {} frames at 60 per second\n", frames);
  host.RunFrames(frames, true);
  fmt::print("qel_host: click on the helper button\n");
  const int handlers = host.ClickButton();
  fmt::print("qel_host: the click reached {} handler(s)\n", handlers);
  host.RunFrames(std::max(1, frames / 3), true);

  fmt::print("qel_host: windows\n");
  for (HostWindow* window : host.ui().AllWindows()) {
    const Vorn::Rect r = window->rect();
    Vorn::Rect placed{};
    bool placed_shown = false;
    const bool was_placed = host.ui().LastPlacement(window->name(), placed, placed_shown);
    fmt::print("  {}: rect ({}, {}, {}, {}), {}{}\n", window->name(), r.left, r.top, r.right, r.bottom,
               window->shown() ? "shown" : "hidden",
               was_placed ? fmt::format(", placed natively at ({}, {}, {}, {})", placed.left, placed.top, placed.right,
                                        placed.bottom)
                          : std::string(", never placed natively"));
  }
  const auto urls = console.urls();
  fmt::print("qel_host: panel address: {}\n", urls.empty() ? std::string("none (the panel loads once a game "
                                                                         "reports the served mode)")
                                                           : urls.back());
  host.Uninit();
  host.Release();
  const std::string folder = host.LogFolder();
  const std::string newest = NewestLogFile(folder);
  fmt::print("qel_host: log folder {}\n", folder);
  if (!newest.empty()) fmt::print("qel_host: latest log file {}\n", newest);
  fmt::print("qel_host: {} frames in all; done\n", host.frames());
  return 0;
}

}  // namespace qel_host
