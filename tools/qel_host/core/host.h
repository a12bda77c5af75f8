// The stand-in overlay host: loads the plugin module (qel_helper.so, qel_helper.dll), hands the plugin a proxy with a UI system
// and a hot-key service, drives it (Init, frames, UI events, hot keys, Uninit, release) and
// records what the plugin does with the host's interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/hotkey_service.h"
#include "core/host_events.h"
#include "core/ui_system.h"
#include "host/vorn.h"
#include "platform/loadable_module.h"

namespace qel_host {

// The proxy handed to Init. Services can be withheld to test the plugin without them.
class HostProxy : public Vorn::IVornProxy {
 public:
  HostProxy(UiSystem* ui, HotKeyService* hot_keys, HostEvents* events)
      : ui_(ui), hot_keys_(hot_keys), events_(events) {}
  Vorn::IVornService* GetService(int32_t index) override;
  void set_ui_system_present(bool present) { ui_present_ = present; }
  void set_hot_keys_present(bool present) { hot_keys_present_ = present; }

 private:
  UiSystem* ui_;
  HotKeyService* hot_keys_;
  HostEvents* events_;
  bool ui_present_ = true;
  bool hot_keys_present_ = true;
};

// A loaded plugin module and its two entry points.
class PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Loads the module (plat::LoadableModule) and looks up CreateVornApp and ReleaseVornApp.
  // False with error() set on failure.
  bool Load(const std::string& path);
  // Unloads the module. Nothing of it may be called afterwards.
  void Unload();
  bool loaded() const { return module_.loaded(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  Vorn::CreateVornAppFn create() const { return create_; }
  Vorn::ReleaseVornAppFn release() const { return release_; }

 private:
  plat::LoadableModule module_;
  std::string path_;
  std::string error_;
  Vorn::CreateVornAppFn create_ = nullptr;
  Vorn::ReleaseVornAppFn release_ = nullptr;
};

// The default plugin path: the plugin module (qel_helper.so, qel_helper.dll) beside the
// running executable.
std::string DefaultModulePath();

// Records every host call and forwards each event to an optional further observer.
class CallRecorder : public HostEvents {
 public:
  void OnCall(std::string_view line) override;
  void OnNavigate(std::string_view window, std::string_view url, bool accepted) override;
  void OnPlace(std::string_view window, const Vorn::Rect& rect, bool shown) override;
  void OnShow(std::string_view window, bool shown) override;

  void set_next(HostEvents* next) { next_ = next; }
  // Every call line so far, in order.
  std::vector<std::string> calls() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  HostEvents* next_ = nullptr;
};

// One host session. Everything runs on the thread that calls it (the host's thread); the
// recorders are safe to read from others.
class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Loads the module; false (see module().error()) when it cannot.
  bool Load(const std::string& module_path);
  // Uses a module that is already loaded (tests share one per process). Not owned.
  void Use(PluginModule* module);

  // CreateVornApp; records "host.CreateVornApp". Returns the app (null without a module).
  Vorn::IVornApp* Create();
  // Init with the proxy, or with a null proxy. Returns Init's result (0 without an app).
  int32_t Init(bool null_proxy = false);
  // `count` calls of OnFrame. Paced: one every 1/60 s of real time; else back to back.
  // Each call is timed (see last_frame_us).
  void RunFrames(int count, bool paced);
  // A click on the helper button (event 0x300200 for the button window's root). Returns the
  // number of handlers that received it (0 when there is no button window).
  int ClickButton();
  int PressKey(uint32_t key_code) { return hot_keys_.Press(key_code); }
  int ReleaseKey(uint32_t key_code) { return hot_keys_.Release(key_code); }
  // Uninit, then ReleaseVornApp; each records its own line. Uninit is timed (see uninit_us).
  void Uninit();
  void Release();

  Vorn::IVornApp* app() const { return app_; }
  uint64_t frames() const { return frames_; }
  // How long the plugin's last OnFrame call and its Uninit call took, in microseconds.
  int64_t last_frame_us() const { return last_frame_us_; }
  int64_t uninit_us() const { return uninit_us_; }
  UiSystem& ui() { return ui_; }
  HotKeyService& hot_keys() { return hot_keys_; }
  HostProxy& proxy() { return proxy_; }
  CallRecorder& recorder() { return recorder_; }
  PluginModule* module() { return module_; }
  // Where the plugin's log folder is: the plugin's folder, then "../log".
  std::string LogFolder() const;

 private:
  CallRecorder recorder_;
  UiSystem ui_;
  HotKeyService hot_keys_;
  HostProxy proxy_;
  std::unique_ptr<PluginModule> owned_module_;
  PluginModule* module_ = nullptr;
  Vorn::IVornApp* app_ = nullptr;
  uint64_t frames_ = 0;
  int64_t last_frame_us_ = 0;
  int64_t uninit_us_ = 0;
};

}  // namespace qel_host
