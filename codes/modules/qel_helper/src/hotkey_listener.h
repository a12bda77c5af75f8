// keyboard_listener: registers F2 and the back-quote key with the host's hot-key service and
// turns the host's hot-key calls into one listener call per press (a held, repeating key is
// reported once until it is released).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/vorn.h"

// The listeners' interface. The versions here do nothing.
class KEYBOARD_EVENT {
 public:
  virtual void OnBackQuoteKeyDown() {}
  virtual void OnF2KeyDown() {}

 protected:
  ~KEYBOARD_EVENT() = default;
};

inline constexpr uint32_t kKeyF2 = 0x71;
inline constexpr uint32_t kKeyBackQuote = 0xC0;

// Runs on the host's thread; takes no lock.
//
// The host keeps calling OnHotKey for as long as the module is loaded (it offers no way to
// remove a hot key), so a listener that was handed to the host must not be freed before the
// module unloads: hand it over with KeepUntilUnload, and empty it with clear_listeners when
// its listeners go away.
class keyboard_listener : public Vorn::IHotKeyEvent {
 public:
  keyboard_listener() = default;
  keyboard_listener(const keyboard_listener&) = delete;
  keyboard_listener& operator=(const keyboard_listener&) = delete;
  virtual ~keyboard_listener() = default;

  // Stores the proxy and registers the four hot keys (F2 press/release, back-quote
  // press/release) on its hot-key service. A null proxy logs an ERROR line and returns false;
  // a proxy without a hot-key service registers nothing and returns true.
  bool init(Vorn::IVornProxy* proxy);
  // Appends a listener; listeners are called in the order added.
  void add_listener(std::shared_ptr<KEYBOARD_EVENT> listener);
  // Drops every listener; later hot keys call nobody.
  void clear_listeners();
  // Called by the host. Always returns 0.
  int32_t OnHotKey(uint32_t hot_key_id) override;

  // Keeps `listener` alive until the module unloads (process-wide list, destroyed with the
  // module's globals).
  static void KeepUntilUnload(std::shared_ptr<keyboard_listener> listener);

  uint32_t f2_press_id() const { return f2_press_id_; }
  uint32_t f2_release_id() const { return f2_release_id_; }
  uint32_t backquote_press_id() const { return backquote_press_id_; }
  uint32_t backquote_release_id() const { return backquote_release_id_; }

 private:
  Vorn::IVornProxy* proxy_ = nullptr;
  uint32_t f2_press_id_ = 0;
  uint32_t f2_release_id_ = 0;
  bool f2_held_ = false;
  uint32_t backquote_press_id_ = 0;
  uint32_t backquote_release_id_ = 0;
  bool backquote_held_ = false;
  std::vector<std::shared_ptr<KEYBOARD_EVENT>> listeners_;
};
