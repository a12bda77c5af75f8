// The match's account: one JSON object per line (--transcript FILE) for everything that crosses
// a boundary of the plugin, and the same account in readable form on the host's console.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/host_events.h"

namespace qel_host {

// Safe to call from any thread; lines are written whole and in the order of the calls.
class Transcript : public HostEvents {
 public:
  // `console` receives the readable account (may be null); the JSON lines go to `path` when
  // it is not empty. False when the file cannot be created.
  bool Open(const std::string& path, std::FILE* console);
  void Close();

  void PageReply(std::string_view service, std::string_view body);
  void PageNotify(std::string_view name, std::string_view body);
  void CompanionRecv(uint32_t command);
  void PlatformRecv(uint32_t command);
  void TeamPlan(std::string_view yaml);
  void Console(std::string_view text);
  // How long one OnFrame call (frame number `frame`) or the Uninit call took; JSON only.
  void FrameTime(uint64_t frame, int64_t us);
  void UninitTime(int64_t us);
  // What a companion flood sent: level-ups and trait changes.
  void CompanionFlood(uint64_t level_ups, uint64_t trait_changes, int64_t heap_mid_kb, int64_t heap_end_kb);
  // A line for the person only (not part of the JSON account).
  void Note(std::string_view text);

  // HostEvents
  void OnNavigate(std::string_view window, std::string_view url, bool accepted) override;
  void OnPlace(std::string_view window, const Vorn::Rect& rect, bool shown) override;
  void OnShow(std::string_view window, bool shown) override;

  // JSON string literal of `text` (quotes included; control characters escaped).
  static std::string Quote(std::string_view text);

 private:
  // An empty `readable` puts nothing on the console.
  void Emit(const std::string& json, const std::string& readable);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::FILE* console_ = nullptr;
  struct Placement {
    int32_t l, t, r, b;
    bool shown;
  };
  std::map<std::string, Placement, std::less<>> last_place_;
};

}  // namespace qel_host
