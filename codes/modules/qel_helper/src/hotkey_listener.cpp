#include "hotkey_listener.h"

#include <mutex>

#include "log/logger.h"

namespace {

// Listeners handed to the host; destroyed with the module's globals, when the host can no
// longer call them.
std::mutex g_kept_lock;
std::vector<std::shared_ptr<keyboard_listener>>& KeptListeners() {
  static std::vector<std::shared_ptr<keyboard_listener>> kept;
  return kept;
}

}  // namespace

bool keyboard_listener::init(Vorn::IVornProxy* proxy) {
  proxy_ = proxy;
  if (proxy_ == nullptr) {
    BASE_LOG_ERROR("[keyboard_listener]init failed, vorn proxy is null..");
    return false;
  }
  auto* hot_keys = static_cast<Vorn::IHotKeyService*>(proxy_->GetService(Vorn::kServiceHotKey));
  if (hot_keys == nullptr) return true;
  f2_press_id_ = hot_keys->AddPressHotKey(kKeyF2, this, 1, 0);
  f2_release_id_ = hot_keys->AddReleaseHotKey(kKeyF2, this, 1, 0);
  backquote_press_id_ = hot_keys->AddPressHotKey(kKeyBackQuote, this, 1, 0);
  backquote_release_id_ = hot_keys->AddReleaseHotKey(kKeyBackQuote, this, 1, 0);
  return true;
}

void keyboard_listener::add_listener(std::shared_ptr<KEYBOARD_EVENT> listener) {
  listeners_.push_back(std::move(listener));
}

void keyboard_listener::clear_listeners() { listeners_.clear(); }

int32_t keyboard_listener::OnHotKey(uint32_t hot_key_id) {
  if (hot_key_id == backquote_press_id_ && !backquote_held_) {
    backquote_held_ = true;
    // A copy: a listener may change the list while it is called.
    const auto listeners = listeners_;
    for (const auto& listener : listeners) {
      if (listener) listener->OnBackQuoteKeyDown();
    }
  } else if (hot_key_id == backquote_release_id_) {
    backquote_held_ = false;
  } else if (hot_key_id == f2_press_id_ && !f2_held_) {
    f2_held_ = true;
    const auto listeners = listeners_;
    for (const auto& listener : listeners) {
      if (listener) listener->OnF2KeyDown();
    }
  } else if (hot_key_id == f2_release_id_) {
    f2_held_ = false;
  }
  return 0;
}

void keyboard_listener::KeepUntilUnload(std::shared_ptr<keyboard_listener> listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> hold(g_kept_lock);
  KeptListeners().push_back(std::move(listener));
}
