#include "companion_pipe_client.h"

#include <cstring>

#include "helper_log.h"
#include "pipe/base_named_pipe.h"
#include "platform/byte_order.h"

namespace companion_wire {

namespace {

int32_t ReadI32(const std::string& data, size_t offset) {
  return static_cast<int32_t>(plat::LoadLe32(data.data() + offset));
}

}  // namespace

size_t MinimumPacketSize(uint32_t command) {
  switch (command) {
    case kNotifyInit:
    case kNotifyGameStart:
    case kResCloseTeamPlanner:
    case kNotifyTeamPlanEdit: return 4;
    case kNotifyGameModeMap: return 16;
    case kNotifyResChange:
    case kNotifyLevelUp: return 12;
    case kResCurrentLevel: return 8;
    case kNotifyActiveTraitsChange:
    case kResActiveTraits: return kTraitPacketBytes;
    default: return 0;
  }
}

const char* ReceivedCommandName(uint32_t command) {
  switch (command) {
    case kNotifyInit: return "NOTIFY_INIT";
    case kNotifyGameStart: return "NOTICY_GAME_START";
    case kNotifyGameModeMap: return "NOTIFY_GAME_MODE_MAP";
    case kResCloseTeamPlanner: return "RES_CLOSE_TEAMPLANNER";
    case kNotifyResChange: return "NOTIFY_RES_CHANGE";
    case kNotifyActiveTraitsChange: return "NOTIFY_ACTIVE_TRAITS_CHANGE";
    case kNotifyLevelUp: return "NOTIFY_LEVEL_UP";
    case kResActiveTraits: return "RES_ACTIVE_TRAITS";
    case kResCurrentLevel: return "RES_CURRENT_LEVEL";
    case kNotifyTeamPlanEdit: return "NITIFY_TEAM_PLAN_EDIT";
    default: return nullptr;
  }
}

std::string Packet(uint32_t command, std::initializer_list<int32_t> fields) {
  std::string out(4 + 4 * fields.size(), '\0');
  plat::StoreLe32(out.data(), command);
  size_t offset = 4;
  for (int32_t f : fields) {
    plat::StoreLe32(out.data() + offset, static_cast<uint32_t>(f));
    offset += 4;
  }
  return out;
}

std::string TraitPacket(uint32_t command, uint32_t count, const std::vector<TraitLevel>& slots) {
  std::string out(kTraitPacketBytes, '\0');
  plat::StoreLe32(out.data(), command);
  plat::StoreLe32(out.data() + 4, count);
  for (size_t i = 0; i < slots.size() && i < kTraitSlots; ++i) {
    const std::string& name = slots[i].trait;
    std::memcpy(&out[kTraitNamesOffset + kTraitNameBytes * i], name.data(), std::min(name.size(), kTraitNameBytes));
    plat::StoreLe32(out.data() + kTraitLevelsOffset + 4 * i, static_cast<uint32_t>(slots[i].level));
  }
  return out;
}

}  // namespace companion_wire

using namespace companion_wire;

CGX_Proxy_Wrapper::CGX_Proxy_Wrapper() = default;

CGX_Proxy_Wrapper::~CGX_Proxy_Wrapper() {
  observers_.clear();
  uninitialize();
}

void CGX_Proxy_Wrapper::uninitialize() {
  if (pipe_) {
    pipe_->Close();
    pipe_.reset();
  }
}

void CGX_Proxy_Wrapper::AddObserver(IGX_proxywrapper_event_handler* observer) {
  if (observer != nullptr) observers_.push_back(observer);
}

void CGX_Proxy_Wrapper::AddObserverUnchecked(IGX_proxywrapper_event_handler* observer) {
  observers_.push_back(observer);
}

int32_t CGX_Proxy_Wrapper::initialize() {
  HELPER_LOG_NOTICE("[CGX_Proxy_Wrapper] initialize");
  std::u16string name(kPipeName, kPipeName + std::strlen(kPipeName));
  pipe_ = base::BaseNamedPipe::Create(name, false, nullptr, true);
  pipe_->ConnectedSignal().connect(&CGX_Proxy_Wrapper::OnPipeConnected, this);
  pipe_->DataSignal().connect(&CGX_Proxy_Wrapper::OnPipeData, this);
  pipe_->BrokenSignal().connect(&CGX_Proxy_Wrapper::OnPipeBroken, this);
  started_ = pipe_->Start(1000, true);
  if (started_) {
    HELPER_LOG_NOTICE("[CGX_Proxy_Wrapper] initialize success");
    return 0;
  }
  HELPER_LOG_ERROR("[CGX_Proxy_Wrapper] initialize fail");
  return -1;
}

bool CGX_Proxy_Wrapper::Send(uint32_t command, const char* operation) {
  if (!pipe_) return false;
  const std::string packet = Packet(command);
  bool sent = pipe_->SendData(packet.data(), static_cast<uint32_t>(packet.size()), false);
  HELPER_LOG_NOTICE("[CGX_Proxy_Wrapper] {}, send Result: {}", operation, sent ? 1 : 0);
  return sent;
}

bool CGX_Proxy_Wrapper::ReqCloseTeamPlanner() { return Send(kReqCloseTeamPlanner, "ReqCloseTeamPlanner"); }
bool CGX_Proxy_Wrapper::ReqApplyFormation() { return Send(kReqApplyFormation, "ReqApplyFormation"); }

bool CGX_Proxy_Wrapper::ReqActiveTraits() {
  if (!pipe_) return false;
  Send(kReqActiveTraits, "ReqActiveTraits");
  return true;
}

bool CGX_Proxy_Wrapper::ReqCurrentLevel() {
  if (!pipe_) return false;
  Send(kReqCurrentLevel, "ReqCurrentLevel");
  return true;
}

void CGX_Proxy_Wrapper::OnPipeConnected(std::shared_ptr<base::BaseNamedPipe>, int code) {
  HELPER_LOG_NOTICE("[CGX_Proxy_Wrapper] OnPipeConnected, result:{}", code);
}

void CGX_Proxy_Wrapper::OnPipeBroken(std::shared_ptr<base::BaseNamedPipe>, int code) {
  HELPER_LOG_NOTICE("[CGX_Proxy_Wrapper] OnPipeBroken, result:{}", code);
}

void CGX_Proxy_Wrapper::OnPipeData(std::shared_ptr<base::BaseNamedPipe>, const std::string& data) {
  if (data.size() < 4 || observers_.empty()) return;
  const uint32_t command = plat::LoadLe32(data.data());
  HELPER_LOG_NOTICE("[CGX_Proxy_Wrapper] OnPipeData, dwCommandID: {}", command);
  const char* name = ReceivedCommandName(command);
  if (name == nullptr) return;
  HELPER_LOG_NOTICE("[CGX_Proxy_Wrapper]OnPipeData, recv {}", name);
  if (data.size() < MinimumPacketSize(command)) {
    HELPER_LOG_ERROR("[CGX_Proxy_Wrapper] OnPipeData, packet too short for {}: {} bytes", name, data.size());
    return;
  }

  // Observers are called through a copy of the list: an observer may add another.
  const std::vector<IGX_proxywrapper_event_handler*> observers = observers_;
  auto each = [&](auto&& call) {
    for (IGX_proxywrapper_event_handler* o : observers)
      if (o != nullptr) call(o);
  };

  switch (command) {
    case kNotifyInit: each([](auto* o) { o->on_init_helper(); }); break;
    case kNotifyGameStart: each([](auto* o) { o->on_game_start(); }); break;
    case kNotifyGameModeMap: {
      int32_t mode = ReadI32(data, 4), map = ReadI32(data, 8), queue = ReadI32(data, 12);
      each([&](auto* o) { o->on_game_start(mode, map, queue); });
      break;
    }
    case kResCloseTeamPlanner: each([](auto* o) { o->on_res_close_team_planner(); }); break;
    case kNotifyResChange: {
      int32_t w = ReadI32(data, 4), h = ReadI32(data, 8);
      each([&](auto* o) { o->on_res_change(w, h); });
      break;
    }
    case kNotifyActiveTraitsChange:
    case kResActiveTraits: {
      const uint32_t count = plat::LoadLe32(data.data() + 4);
      if (count > kMaxTraitCount) {
        HELPER_LOG_ERROR("[CGX_Proxy_Wrapper] OnPipeData, trait count too large: {}", count);
        return;
      }
      std::vector<TraitLevel> traits(count);
      for (size_t i = 0; i < count && i < kTraitSlots; ++i) {
        const char* slot = data.data() + kTraitNamesOffset + kTraitNameBytes * i;
        traits[i].trait.assign(slot, strnlen(slot, kTraitNameBytes));
        traits[i].level = ReadI32(data, kTraitLevelsOffset + 4 * i);
      }
      each([&](auto* o) { o->on_res_active_traits(traits); });
      break;
    }
    case kNotifyLevelUp: {
      int32_t current = ReadI32(data, 4), last = ReadI32(data, 8);
      each([&](auto* o) { o->on_level_up(current, last); });
      break;
    }
    case kResCurrentLevel: {
      int32_t level = ReadI32(data, 4);
      // Wraps like the companion's own 32-bit arithmetic instead of overflowing.
      int32_t last = static_cast<int32_t>(static_cast<uint32_t>(level) - 1u);
      each([&](auto* o) { o->on_level_up(level, last); });
      break;
    }
    case kNotifyTeamPlanEdit: each([](auto* o) { o->on_edit_team_plan(); }); break;
    default: break;
  }
}
