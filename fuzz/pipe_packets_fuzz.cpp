// libFuzzer target: any bytes as packets of the plugin's two pipe clients, handed to their data
// handlers the way the pipe's signal would. Recording observers check what each packet becomes
// against a decoding of the same bytes made here: nothing may crash, no observer may be called
// for a packet that is too short, too long or of an unknown command, and what the observers are
// handed must match the bytes (trait counts never above the bound, names and texts cut at the
// first NUL and never past their field).
//
// Input: the first byte picks the client (bit 0), whether the command id is taken as it stands
// or folded into the range of known ids (bit 1) and whether the packet is padded with zeros to
// the size of a trait packet (bit 2), so that every command's decoding is reached quickly; the
// rest is the packet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "companion_pipe_client.h"
#include "platform_pipe_client.h"
#include "platform/byte_order.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pipe_packets_fuzz: %s\n", what);
    std::abort();
  }
}

int32_t I32(const std::string& d, size_t offset) { return static_cast<int32_t>(plat::LoadLe32(d.data() + offset)); }

// One observer call, as handed over.
struct CompanionCall {
  enum Kind { kInit, kStart, kModeMap, kResChange, kClosed, kTraits, kLevel, kEdit };
  CompanionCall(Kind k = kInit, int32_t x = 0, int32_t y = 0, int32_t z = 0) : kind(k), a(x), b(y), c(z) {}
  Kind kind;
  int32_t a, b, c;
  std::vector<TraitLevel> traits;
};

struct CompanionRecorder : IGX_proxywrapper_event_handler {
  std::vector<CompanionCall> calls;
  void on_init_helper() override { calls.push_back({CompanionCall::kInit}); }
  void on_game_start() override { calls.push_back({CompanionCall::kStart}); }
  void on_game_start(int32_t mode, int32_t map, int32_t queue) override {
    calls.push_back({CompanionCall::kModeMap, mode, map, queue});
  }
  void on_res_change(int32_t w, int32_t h) override { calls.push_back({CompanionCall::kResChange, w, h}); }
  void on_res_close_team_planner() override { calls.push_back({CompanionCall::kClosed}); }
  void on_res_active_traits(const std::vector<TraitLevel>& traits) override {
    Check(traits.size() <= companion_wire::kMaxTraitCount, "trait count above the bound");
    CompanionCall call{CompanionCall::kTraits};
    call.traits = traits;
    calls.push_back(std::move(call));
  }
  void on_level_up(int32_t current, int32_t last) override { calls.push_back({CompanionCall::kLevel, current, last}); }
  void on_edit_team_plan() override { calls.push_back({CompanionCall::kEdit}); }
};

// The call a well-formed packet must produce, decoded here from the bytes; false for a packet
// that must produce none.
bool ExpectedCompanionCall(const std::string& d, CompanionCall* out) {
  using namespace companion_wire;
  if (d.size() < 4) return false;
  const uint32_t command = plat::LoadLe32(d.data());
  const size_t need = MinimumPacketSize(command);
  if (need == 0 || d.size() < need) return false;
  switch (command) {
    case kNotifyInit: *out = {CompanionCall::kInit}; return true;
    case kNotifyGameStart: *out = {CompanionCall::kStart}; return true;
    case kNotifyGameModeMap: *out = {CompanionCall::kModeMap, I32(d, 4), I32(d, 8), I32(d, 12)}; return true;
    case kResCloseTeamPlanner: *out = {CompanionCall::kClosed}; return true;
    case kNotifyResChange: *out = {CompanionCall::kResChange, I32(d, 4), I32(d, 8)}; return true;
    case kNotifyLevelUp: *out = {CompanionCall::kLevel, I32(d, 4), I32(d, 8)}; return true;
    case kResCurrentLevel: {
      const int32_t level = I32(d, 4);
      *out = {CompanionCall::kLevel, level, static_cast<int32_t>(static_cast<uint32_t>(level) - 1u)};
      return true;
    }
    case kNotifyTeamPlanEdit: *out = {CompanionCall::kEdit}; return true;
    case kNotifyActiveTraitsChange:
    case kResActiveTraits: {
      const uint32_t count = plat::LoadLe32(d.data() + 4);
      if (count > kMaxTraitCount) return false;
      *out = {CompanionCall::kTraits};
      out->traits.resize(count);
      for (size_t i = 0; i < count && i < kTraitSlots; ++i) {
        const char* slot = d.data() + kTraitNamesOffset + kTraitNameBytes * i;
        size_t n = 0;
        while (n < kTraitNameBytes && slot[n] != '\0') ++n;
        out->traits[i].trait.assign(slot, n);
        out->traits[i].level = I32(d, kTraitLevelsOffset + 4 * i);
      }
      return true;
    }
    default: Check(false, "a command with a minimum size but no decoding"); return false;
  }
}

bool SameCall(const CompanionCall& x, const CompanionCall& y) {
  if (x.kind != y.kind || x.a != y.a || x.b != y.b || x.c != y.c || x.traits.size() != y.traits.size()) return false;
  for (size_t i = 0; i < x.traits.size(); ++i) {
    if (x.traits[i].trait != y.traits[i].trait || x.traits[i].level != y.traits[i].level) return false;
    if (x.traits[i].trait.size() > companion_wire::kTraitNameBytes) return false;
  }
  return true;
}

void FuzzCompanion(const std::string& packet) {
  CGX_Proxy_Wrapper client;
  CompanionRecorder first, second;
  client.AddObserver(&first);
  client.AddObserverUnchecked(nullptr);  // null entries are skipped
  client.AddObserver(&second);
  client.OnPipeData(nullptr, packet);

  CompanionCall expected;
  const bool any = ExpectedCompanionCall(packet, &expected);
  for (const CompanionRecorder* rec : {&first, &second}) {
    Check(rec->calls.size() == (any ? 1u : 0u), "companion observer called for a packet it must not see");
    if (any) Check(SameCall(rec->calls[0], expected), "companion observer handed other values than the packet holds");
  }
}

struct PlatformRecorder : IPC_MerrowEvent {
  std::vector<std::pair<uint32_t, std::string>> calls;
  void OnRecvReserved(uint32_t) override { Check(false, "the reserved operation was called"); }
  void OnRecvLoginTicket(const std::string& ticket) override {
    calls.emplace_back(platform_wire::kResLoginTicket, ticket);
  }
  void OnRecvNotify() override { calls.emplace_back(platform_wire::kNotify, std::string()); }
  void OnRecvSetName(const std::string& name) override { calls.emplace_back(platform_wire::kResSetName, name); }
};

void FuzzPlatform(const std::string& packet) {
  using namespace platform_wire;
  CDVQ_Proxy_Wrapper client;
  PlatformRecorder first, second;
  client.AddObserver(&first);
  client.AddObserver(nullptr);  // null entries are skipped
  client.AddObserver(&second);
  client.OnPipeData(nullptr, packet);

  bool any = false;
  uint32_t command = 0;
  std::string text;
  if (packet.size() >= 4 && packet.size() <= kMaxPacketBytes) {
    command = plat::LoadLe32(packet.data());
    any = command == kResLoginTicket || command == kNotify || command == kResSetName;
    if (command != kNotify) {
      size_t n = 4;
      while (n < packet.size() && packet[n] != '\0') ++n;
      text.assign(packet, 4, n - 4);
    }
  }
  for (const PlatformRecorder* rec : {&first, &second}) {
    Check(rec->calls.size() == (any ? 1u : 0u), "platform observer called for a packet it must not see");
    if (!any) continue;
    Check(rec->calls[0].first == command, "platform observer called for another command");
    Check(rec->calls[0].second == text, "platform observer handed another text than the packet holds");
    Check(rec->calls[0].second.size() + 4 <= packet.size(), "platform text longer than the packet");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string packet(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((mode & 2) != 0 && packet.size() >= 1) {
    // Fold the command id into 0..15 (covers both protocols' ids and a few unknown ones).
    const char folded[4] = {static_cast<char>(static_cast<uint8_t>(packet[0]) % 16), 0, 0, 0};
    packet.replace(0, std::min<size_t>(4, packet.size()), folded, std::min<size_t>(4, packet.size()));
  }
  // Zero padding to the size of a trait packet, so that short inputs reach the trait decoding.
  if ((mode & 4) != 0 && packet.size() < companion_wire::kTraitPacketBytes)
    packet.resize(companion_wire::kTraitPacketBytes, '\0');
  if ((mode & 1) == 0) FuzzCompanion(packet);
  else FuzzPlatform(packet);
  return 0;
}
