// The stand-in host's UI system: windows built from the plugin's two layout packages, their
// controls and event handlers, a browser control that records navigations, and the native
// placement. Every call is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/host_events.h"
#include "host/vorn.h"

namespace qel_host {

class UiSystem;
class HostWindow;

inline constexpr const char16_t* kButtonLayout = u"qel_helper\\helper_btn.wzl/FayloUILayout/UIObject?root";
inline constexpr const char16_t* kPanelLayout = u"qel_helper\\browser_view.wzl/FayloUILayout/UIObject?browser";
inline constexpr const char16_t* kBrowserChildName = u"XandleWebBrowser_2";

// An event handed to a handler: integer, flag and text values by key.
class HostEventObject : public Faylo::IEventObject {
 public:
  explicit HostEventObject(uint32_t event_type) { ints_[Faylo::kEventTypeKey] = static_cast<int32_t>(event_type); }
  void SetInt(uint32_t key, int32_t value) override { ints_[key] = value; }
  int32_t GetInt(uint32_t key, int32_t default_value) override;
  bool GetFlag(uint32_t key, bool default_value) override;
  int32_t GetInt2(uint32_t key, int32_t default_value) override { return GetInt(key, default_value); }
  void GetText(uint32_t key, char16_t* buffer, int32_t capacity, int32_t flags) override;

  void SetFlag(uint32_t key, bool value) { flags_[key] = value; }
  void SetText(uint32_t key, std::u16string value) { texts_[key] = std::move(value); }

 private:
  std::map<uint32_t, int32_t> ints_;
  std::map<uint32_t, bool> flags_;
  std::map<uint32_t, std::u16string> texts_;
};

class HostObject : public Faylo::IObject {
 public:
  explicit HostObject(uint32_t id) : id_(id) {}
  virtual ~HostObject() = default;
  uint32_t GetId() override { return id_; }
  Vorn::IBrowserControl* AsBrowser() override { return nullptr; }

 private:
  uint32_t id_;
};

class HostBrowser : public HostObject, public Vorn::IBrowserControl {
 public:
  HostBrowser(uint32_t id, HostWindow* window) : HostObject(id), window_(window) {}
  Vorn::IBrowserControl* AsBrowser() override { return this; }
  void SetRect(const Vorn::Rect* rect) override;
  bool Navigate(const char16_t* url) override;

  // Addresses asked for, in order (UTF-8), whether taken or not.
  std::vector<std::string> navigations() const;
  Vorn::Rect rect() const;
  // What Navigate answers (true unless a test says otherwise).
  void set_accept_navigation(bool accept) { accept_ = accept; }

 private:
  HostWindow* window_;
  bool accept_ = true;
  Vorn::Rect rect_{};
  std::vector<std::string> navigations_;
};

class HostWindow final : public Vorn::IWindow, public Faylo::IControlContainer {
 public:
  HostWindow(UiSystem* ui, std::string name, std::u16string layout, uint32_t root_id, bool with_browser);

  // Vorn::IWindow
  int32_t IsShown() override;
  Faylo::IObject* GetRootObject() override { return &root_; }
  void Show(bool shown, int32_t mode) override;
  void SetRect(const Vorn::Rect* rect) override;
  void GetRect(Vorn::Rect* rect) override;
  Faylo::IControlContainer* GetControlContainer() override { return this; }

  // Faylo::IControlContainer
  uint32_t FindChild(const char16_t* name, uint32_t parent_id) override;
  Faylo::IObject* GetObject(uint32_t id) override;
  void AddHandler(uint32_t id, Faylo::IUILibEvent* handler) override;
  void RemoveHandler(uint32_t id, Faylo::IUILibEvent* handler) override;

  // Delivers an event of `event_type` for control `id` to its handlers, as the UI library
  // would. Returns the number of handlers called.
  int Deliver(uint32_t id, Faylo::IEventObject* event);

  const std::string& name() const { return name_; }
  uint32_t root_id() { return root_.GetId(); }
  HostBrowser* browser() { return browser_.get(); }
  bool shown() const;
  Vorn::Rect rect() const;
  bool destroyed() const;
  size_t handler_count() const;

 private:
  friend class UiSystem;
  friend class HostBrowser;
  UiSystem* ui_;
  std::string name_;
  std::u16string layout_;
  HostObject root_;
  std::unique_ptr<HostBrowser> browser_;
  bool shown_ = true;  // a new window is shown until told otherwise
  Vorn::Rect rect_{0, 0, 100, 100};
  bool destroyed_ = false;
  std::multimap<uint32_t, Faylo::IUILibEvent*> handlers_;
};

class UiSystem : public Vorn::IUISystem {
 public:
  // `events` may be null (nothing is told).
  explicit UiSystem(HostEvents* events) : events_(events) {}

  void AddSink(Vorn::IUISysEvent* sink, int32_t flags) override;
  void RemoveSink(Vorn::IUISysEvent* sink) override;
  Vorn::IWindow* CreateWindow(const char16_t* layout_path, uint32_t value) override;
  void DestroyWindow(Vorn::IWindow* window) override;
  Faylo::IControlContainer* GetEventSource(uint32_t control_id) override;
  void PlaceWindow(Vorn::IWindow* window, bool shown, const Vorn::Rect* rect, int32_t mode) override;

  // The live window of that name ("button", "panel"), or null.
  HostWindow* FindWindow(const std::string& name);
  // Every window ever made, destroyed ones included, in creation order.
  std::vector<HostWindow*> AllWindows();
  size_t sink_count() const;
  // The last native placement of the window of that name; false when it was never placed.
  bool LastPlacement(const std::string& name, Vorn::Rect& rect, bool& shown) const;
  // Makes CreateWindow fail (return null) from now on.
  void set_fail_create(bool fail) { fail_create_ = fail; }

  // Recording, shared with the windows.
  void Record(const std::string& line);
  HostEvents* events() { return events_; }
  std::recursive_mutex& mutex() const { return mutex_; }

 private:
  struct Placement {
    Vorn::Rect rect;
    bool shown;
  };

  HostEvents* events_;
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<HostWindow>> windows_;  // kept after destruction: late calls stay safe
  std::vector<Vorn::IUISysEvent*> sinks_;
  std::map<std::string, Placement> placements_;
  uint32_t next_id_ = 100;
  bool fail_create_ = false;
};

}  // namespace qel_host
