#pragma once
// The plugin's client of the game-side companion: game events in, team-planner, formation,
// trait and level requests out, over the pipe "A1996100419991124F359EA67329E15E".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class BaseNamedPipe;
}

// One active trait as the companion reports it.
struct TraitLevel {
  std::string trait;
  int32_t level = 0;
};

// Observer of the companion's events. Every operation runs on the host's frame thread, inside
// the app object's per-frame call. The default versions do nothing.
class IGX_proxywrapper_event_handler {
 public:
  virtual void on_init_helper() {}
  virtual void on_game_start() {}
  virtual void on_game_start(int32_t /*mode*/, int32_t /*map*/, int32_t /*queue_id*/) {}
  virtual void on_res_change(int32_t /*size_x*/, int32_t /*size_y*/) {}
  virtual void on_res_close_team_planner() {}
  virtual void on_res_active_traits(const std::vector<TraitLevel>& /*traits*/) {}
  virtual void on_level_up(int32_t /*current_level*/, int32_t /*last_level*/) {}
  virtual void on_edit_team_plan() {}

 protected:
  ~IGX_proxywrapper_event_handler() = default;
};

// Wire constants of the companion protocol (every integer 32-bit little-endian).
namespace companion_wire {
inline constexpr const char* kPipeName = "A1996100419991124F359EA67329E15E";
inline constexpr uint32_t kNotifyInit = 1;
inline constexpr uint32_t kNotifyGameStart = 2;
inline constexpr uint32_t kNotifyGameModeMap = 3;
inline constexpr uint32_t kReqCloseTeamPlanner = 4;
inline constexpr uint32_t kResCloseTeamPlanner = 5;
inline constexpr uint32_t kReqApplyFormation = 6;
inline constexpr uint32_t kNotifyResChange = 7;
inline constexpr uint32_t kNotifyActiveTraitsChange = 8;
inline constexpr uint32_t kNotifyLevelUp = 9;
inline constexpr uint32_t kReqActiveTraits = 10;
inline constexpr uint32_t kResActiveTraits = 11;
inline constexpr uint32_t kReqCurrentLevel = 12;
inline constexpr uint32_t kResCurrentLevel = 13;
inline constexpr uint32_t kNotifyTeamPlanEdit = 14;

inline constexpr size_t kTraitSlots = 10;
inline constexpr size_t kTraitNameBytes = 64;
inline constexpr size_t kTraitNamesOffset = 8;
inline constexpr size_t kTraitLevelsOffset = kTraitNamesOffset + kTraitSlots * kTraitNameBytes;  // 648
inline constexpr size_t kTraitPacketBytes = kTraitLevelsOffset + 4 * kTraitSlots;                // 688
// A trait count above this is refused: the list would be all default entries past slot ten.
inline constexpr uint32_t kMaxTraitCount = 64;

// The bytes a received packet of `command` needs; 0 for an id the plugin does not receive.
size_t MinimumPacketSize(uint32_t command);
// The command's name as the log lines spell it; null for an id the plugin does not receive.
const char* ReceivedCommandName(uint32_t command);

// Builds packets, for peers and tests.
std::string Packet(uint32_t command, std::initializer_list<int32_t> fields = {});
std::string TraitPacket(uint32_t command, uint32_t count, const std::vector<TraitLevel>& slots);
}  // namespace companion_wire

class CGX_Proxy_Wrapper final {
 public:
  CGX_Proxy_Wrapper();
  // Clears the observers, then uninitialize.
  ~CGX_Proxy_Wrapper();
  CGX_Proxy_Wrapper(const CGX_Proxy_Wrapper&) = delete;
  CGX_Proxy_Wrapper& operator=(const CGX_Proxy_Wrapper&) = delete;

  // Closes and releases the endpoint; safe to call again. REQUIRES: not on a pipe thread.
  virtual void uninitialize();
  // Appends a non-null observer (not owned; it must outlive this client or be removed with it).
  virtual void AddObserver(IGX_proxywrapper_event_handler* observer);
  // Creates the client endpoint and connects, waiting up to 1000 ms. Returns 0 when connected,
  // -1 otherwise. The client never reconnects.
  virtual int32_t initialize();

  // Appends without the null check (the helper button adds itself with it).
  void AddObserverUnchecked(IGX_proxywrapper_event_handler* observer);

  // Requests to the companion; each queues a four-byte packet. The first two return the
  // endpoint's send result, the last two true; all return false without an endpoint.
  // Safe from the host's thread and from the page's thread while the client exists.
  bool ReqCloseTeamPlanner();
  bool ReqApplyFormation();
  bool ReqActiveTraits();
  bool ReqCurrentLevel();

  // Signal handlers, run on the frame thread by the task pump.
  void OnPipeConnected(std::shared_ptr<base::BaseNamedPipe> pipe, int code);
  void OnPipeData(std::shared_ptr<base::BaseNamedPipe> pipe, const std::string& data);
  void OnPipeBroken(std::shared_ptr<base::BaseNamedPipe> pipe, int code);

 private:
  bool Send(uint32_t command, const char* operation);

  std::shared_ptr<base::BaseNamedPipe> pipe_;
  std::vector<IGX_proxywrapper_event_handler*> observers_;
  bool started_ = false;
};
