#include "core/host.h"

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <thread>

#include "platform/module_path.h"

namespace qel_host {

Vorn::IVornService* HostProxy::GetService(int32_t index) {
  if (events_ != nullptr) events_->OnCall(fmt::format("proxy.GetService {}", index));
  if (index == Vorn::kServiceUISystem) return ui_present_ ? ui_ : nullptr;
  if (index == Vorn::kServiceHotKey) return hot_keys_present_ ? hot_keys_ : nullptr;
  return nullptr;
}

PluginModule::~PluginModule() { Unload(); }

bool PluginModule::Load(const std::string& path) {
  Unload();
  path_ = path;
  if (!module_.Load(path, &error_)) return false;
  create_ = reinterpret_cast<Vorn::CreateVornAppFn>(module_.Find(Vorn::kCreateVornAppName));
  release_ = reinterpret_cast<Vorn::ReleaseVornAppFn>(module_.Find(Vorn::kReleaseVornAppName));
  if (create_ == nullptr || release_ == nullptr) {
    error_ = fmt::format("{} does not export {} and {}", path, Vorn::kCreateVornAppName, Vorn::kReleaseVornAppName);
    Unload();
    return false;
  }
  error_.clear();
  return true;
}

void PluginModule::Unload() {
  module_.Unload();
  create_ = nullptr;
  release_ = nullptr;
}

std::string DefaultModulePath() {
  const std::string name = std::string("qel_helper") + plat::SharedModuleSuffix();
  const std::filesystem::path exe = plat::ExecutablePath();
  if (exe.empty()) return name;
  const std::u8string utf8 = (exe.parent_path() / name).u8string();
  return std::string(utf8.begin(), utf8.end());
}

void CallRecorder::OnCall(std::string_view line) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.emplace_back(line);
  }
  if (next_ != nullptr) next_->OnCall(line);
}

void CallRecorder::OnNavigate(std::string_view window, std::string_view url, bool accepted) {
  if (next_ != nullptr) next_->OnNavigate(window, url, accepted);
}

void CallRecorder::OnPlace(std::string_view window, const Vorn::Rect& rect, bool shown) {
  if (next_ != nullptr) next_->OnPlace(window, rect, shown);
}

void CallRecorder::OnShow(std::string_view window, bool shown) {
  if (next_ != nullptr) next_->OnShow(window, shown);
}

std::vector<std::string> CallRecorder::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void CallRecorder::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.clear();
}

Host::Host() : ui_(&recorder_), hot_keys_(&recorder_), proxy_(&ui_, &hot_keys_, &recorder_) {}

Host::~Host() = default;

bool Host::Load(const std::string& module_path) {
  owned_module_ = std::make_unique<PluginModule>();
  module_ = owned_module_.get();
  return module_->Load(module_path);
}

void Host::Use(PluginModule* module) { module_ = module; }

Vorn::IVornApp* Host::Create() {
  recorder_.OnCall("host.CreateVornApp");
  if (module_ == nullptr || !module_->loaded()) return nullptr;
  app_ = module_->create()();
  return app_;
}

int32_t Host::Init(bool null_proxy) {
  recorder_.OnCall("host.Init");
  if (app_ == nullptr) return 0;
  return app_->Init(null_proxy ? nullptr : &proxy_);
}

void Host::RunFrames(int count, bool paced) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(16667);
  auto next = clock::now();
  for (int i = 0; i < count && app_ != nullptr; ++i) {
    const auto start = clock::now();
    app_->OnFrame(static_cast<uint32_t>(frames_));
    last_frame_us_ = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count();
    ++frames_;
    if (paced) {
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
}

int Host::ClickButton() {
  HostWindow* button = ui_.FindWindow("button");
  if (button == nullptr) return 0;
  recorder_.OnCall("host.Click button");
  HostEventObject event(Faylo::kEventButtonClick);
  return button->Deliver(button->root_id(), &event);
}

void Host::Uninit() {
  recorder_.OnCall("host.Uninit");
  if (app_ == nullptr) return;
  const auto start = std::chrono::steady_clock::now();
  app_->Uninit();
  uninit_us_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

void Host::Release() {
  recorder_.OnCall("host.ReleaseVornApp");
  if (app_ != nullptr && module_ != nullptr && module_->loaded()) module_->release()(app_);
  app_ = nullptr;
}

std::string Host::LogFolder() const {
  if (module_ == nullptr) return {};
  std::error_code error;
  auto folder = std::filesystem::absolute(module_->path(), error).parent_path().parent_path() / "log";
  return folder.lexically_normal().string();
}

}  // namespace qel_host
