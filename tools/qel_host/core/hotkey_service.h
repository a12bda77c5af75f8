// The stand-in host's hot-key service: keeps the plugin's registrations and reports key
// presses and releases to their sinks, as the host does.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/host_events.h"
#include "host/vorn.h"

namespace qel_host {

class HotKeyService : public Vorn::IHotKeyService {
 public:
  explicit HotKeyService(HostEvents* events) : events_(events) {}

  uint32_t AddPressHotKey(uint32_t key_code, Vorn::IHotKeyEvent* sink, int32_t a, int32_t b) override;
  uint32_t AddReleaseHotKey(uint32_t key_code, Vorn::IHotKeyEvent* sink, int32_t a, int32_t b) override;

  // Calls OnHotKey of every sink registered for a press (release) of `key_code`, with its id.
  // Returns the number of sinks called.
  int Press(uint32_t key_code);
  int Release(uint32_t key_code);
  size_t registration_count() const;

 private:
  struct Registration {
    uint32_t key_code;
    bool press;
    Vorn::IHotKeyEvent* sink;
    uint32_t id;
  };
  uint32_t Add(uint32_t key_code, bool press, Vorn::IHotKeyEvent* sink, int32_t a, int32_t b);
  int Fire(uint32_t key_code, bool press);

  HostEvents* events_;
  mutable std::mutex mutex_;
  std::vector<Registration> registrations_;
  uint32_t next_id_ = 1;
};

}  // namespace qel_host
