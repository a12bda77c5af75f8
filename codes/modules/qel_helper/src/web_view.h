// guide_browser_view: the panel window that shows the lineup guide page. Builds the window
// from its layout package, finds the browser control, navigates it, shows, hides and places
// it, and keeps the host's native placement in step every frame.
#pragma once

#include <cstdint>
#include <string>

#include "host/vorn.h"
#include "ui_event_binding.h"

// Every operation runs on its caller's thread (the host's, or the page's for the panel
// controller's handlers); nothing is locked.
class guide_browser_view : public TUIEventHandler<guide_browser_view>, public Vorn::IUISysEvent {
 public:
  guide_browser_view() = default;
  ~guide_browser_view() override;

  int32_t GetEventKind() override { return 0; }
  void OnUISysEvent(uint32_t, uint32_t, uint32_t, uint32_t) override {}

  virtual void on_create();
  virtual void on_destroy();
  virtual void on_move(int32_t x, int32_t y);
  virtual void on_size(int32_t width, int32_t height);
  virtual const char16_t* get_layout_path();
  virtual uint32_t get_create_value();

  // Keeps the proxy. False (with an ERROR line) for a null proxy.
  bool init(Vorn::IVornProxy* proxy);
  // Builds the window (hidden) and reports the outcome to telemetry (5039 kind 7: 0, or -1 no
  // UI system, -2 no window, -3 no proxy). When a window exists already it is kept and
  // hidden, and the outcome is reported as 0; a new window starts with no current address.
  void load_browser();
  // Navigates to `url` unless it is the current address. True when the browser took it (an
  // empty address navigates to "about:blank" and is always taken); false without a browser
  // control or when the control refused (the old address is kept).
  bool SetUrl(const std::u16string& url);
  void show(bool visible);
  // Moves the window to `rect` (screen pixels) and the browser control to (0, 0, w, h).
  void move(const Vorn::Rect* rect);
  // Re-applies the host's native placement; does nothing without a window or binding.
  void sync_position();
  // Hides and destroys the window.
  void uninit();

  int32_t get_placement() const { return placement_; }
  void set_placement(int32_t placement) { placement_ = placement; }

  const std::u16string& current_url() const { return url_; }
  Vorn::IWindow* window() const { return window_; }

 private:
  Vorn::IVornProxy* proxy_ = nullptr;
  Vorn::IUISystem* ui_system_ = nullptr;
  Vorn::IWindow* window_ = nullptr;
  Faylo::IObject* root_ = nullptr;
  Vorn::IBrowserControl* browser_ = nullptr;
  int32_t placement_ = -1;
  std::u16string url_;
};
