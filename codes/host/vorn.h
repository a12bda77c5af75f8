// The overlay host's interfaces, as the plugin uses them: the plugin interface that the host
// drives, the proxy handed to Init and its services (UI system, hot keys), windows and the
// web-browser control. Texts are UTF-16.
#pragma once

#include <cstdint>

#include "host/faylo.h"

namespace Vorn {

// A rectangle in pixels: left, top, right, bottom.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Base of every service the proxy hands out; the caller converts it to the service's
// interface by the index it asked for.
class IVornService {
 protected:
  ~IVornService() = default;
};

inline constexpr int32_t kServiceUISystem = 0;
inline constexpr int32_t kServiceHotKey = 3;

class IVornProxy {
 public:
  // Returns the service at `index` (kServiceUISystem -> IUISystem, kServiceHotKey ->
  // IHotKeyService), or null when the host has none.
  virtual IVornService* GetService(int32_t index) = 0;

 protected:
  ~IVornProxy() = default;
};

// The web-browser control inside a window.
class IBrowserControl {
 public:
  // Sets the control's rectangle relative to its window.
  virtual void SetRect(const Rect* rect) = 0;
  // Starts loading `url` (NUL-terminated). Returns true when the control took the address.
  virtual bool Navigate(const char16_t* url) = 0;

 protected:
  ~IBrowserControl() = default;
};

class IWindow {
 public:
  // 1 when the window is shown, else 0.
  virtual int32_t IsShown() = 0;
  virtual Faylo::IObject* GetRootObject() = 0;
  // Shows or hides the window; `mode` is passed as 0.
  virtual void Show(bool shown, int32_t mode) = 0;
  // Sets the window's rectangle in screen pixels.
  virtual void SetRect(const Rect* rect) = 0;
  virtual void GetRect(Rect* rect) = 0;
  virtual Faylo::IControlContainer* GetControlContainer() = 0;

 protected:
  ~IWindow() = default;
};

// A sink of the UI system's own events.
class IUISysEvent {
 public:
  virtual int32_t GetEventKind() = 0;
  virtual void OnUISysEvent(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;

 protected:
  ~IUISysEvent() = default;
};

inline constexpr uint32_t kCreateWindowValue = 57345;  // 0xE001
inline constexpr int32_t kPlaceWindowMode = 2;

class IUISystem : public IVornService {
 public:
  // The sink must stay alive until it is removed. `flags` is passed as 0.
  virtual void AddSink(IUISysEvent* sink, int32_t flags) = 0;
  virtual void RemoveSink(IUISysEvent* sink) = 0;
  // Builds a window from the layout package at `layout_path`; null when it cannot.
  // The window lives until DestroyWindow.
  virtual IWindow* CreateWindow(const char16_t* layout_path, uint32_t value) = 0;
  virtual void DestroyWindow(IWindow* window) = 0;
  // The object on which handlers for the control `control_id` are registered; null when
  // the host knows no such control.
  virtual Faylo::IControlContainer* GetEventSource(uint32_t control_id) = 0;
  // Native placement of a window, called every frame.
  virtual void PlaceWindow(IWindow* window, bool shown, const Rect* rect, int32_t mode) = 0;

 protected:
  ~IUISystem() = default;
};

class IHotKeyEvent {
 public:
  // Called by the host with an id that an Add...HotKey call returned. The sink must stay
  // alive as long as the host may call it: the host offers no way to remove a hot key.
  virtual int32_t OnHotKey(uint32_t hot_key_id) = 0;

 protected:
  ~IHotKeyEvent() = default;
};

class IHotKeyService : public IVornService {
 public:
  // Each returns the id under which the host will report a press (resp. release) of the
  // virtual key `key_code` to `sink`. `a` and `b` are passed as 1 and 0.
  virtual uint32_t AddPressHotKey(uint32_t key_code, IHotKeyEvent* sink, int32_t a, int32_t b) = 0;
  virtual uint32_t AddReleaseHotKey(uint32_t key_code, IHotKeyEvent* sink, int32_t a, int32_t b) = 0;

 protected:
  ~IHotKeyService() = default;
};

// The plugin interface. The host calls every operation on its own thread.
class IVornApp {
 public:
  virtual int32_t Init(IVornProxy* proxy) = 0;
  virtual void Uninit() = 0;
  virtual int32_t GetAppId() = 0;
  virtual const char16_t* GetAppText() = 0;
  virtual int32_t GetAppCode() = 0;
  virtual void OnHostNotify(uint32_t value) = 0;
  virtual int32_t GetAppState() = 0;
  virtual void OnFrame(uint32_t value) = 0;
  virtual void OnHostSignal() = 0;
  virtual void OnHostMessage(uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual int32_t GetAppOption() = 0;
  virtual int32_t GetAppFlags() = 0;

 protected:
  // The host never deletes the app; it hands it back to ReleaseVornApp.
  ~IVornApp() = default;
};

// The plugin module's exports, looked up by these names.
inline constexpr const char* kCreateVornAppName = "CreateVornApp";
inline constexpr const char* kReleaseVornAppName = "ReleaseVornApp";
using CreateVornAppFn = IVornApp* (*)();
using ReleaseVornAppFn = void (*)(IVornApp*);

// The values the host expects from the plugin's identity operations.
inline constexpr int32_t kQelHelperAppId = 112;
inline constexpr int32_t kQelHelperAppCode = 57409;  // 0xE041

}  // namespace Vorn
