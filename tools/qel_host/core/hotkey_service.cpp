#include "core/hotkey_service.h"

#include <fmt/format.h>

namespace qel_host {

uint32_t HotKeyService::Add(uint32_t key_code, bool press, Vorn::IHotKeyEvent* sink, int32_t a, int32_t b) {
  uint32_t id;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    id = next_id_++;
    registrations_.push_back(Registration{key_code, press, sink, id});
  }
  if (events_ != nullptr) {
    events_->OnCall(fmt::format("hotkey.{} 0x{:X} {} {} -> {}", press ? "AddPress" : "AddRelease", key_code, a, b, id));
  }
  return id;
}

uint32_t HotKeyService::AddPressHotKey(uint32_t key_code, Vorn::IHotKeyEvent* sink, int32_t a, int32_t b) {
  return Add(key_code, true, sink, a, b);
}

uint32_t HotKeyService::AddReleaseHotKey(uint32_t key_code, Vorn::IHotKeyEvent* sink, int32_t a, int32_t b) {
  return Add(key_code, false, sink, a, b);
}

int HotKeyService::Fire(uint32_t key_code, bool press) {
  std::vector<Registration> targets;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Registration& r : registrations_) {
      if (r.key_code == key_code && r.press == press && r.sink != nullptr) targets.push_back(r);
    }
  }
  for (const Registration& r : targets) r.sink->OnHotKey(r.id);
  return static_cast<int>(targets.size());
}

int HotKeyService::Press(uint32_t key_code) { return Fire(key_code, true); }
int HotKeyService::Release(uint32_t key_code) { return Fire(key_code, false); }

size_t HotKeyService::registration_count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return registrations_.size();
}

}  // namespace qel_host
