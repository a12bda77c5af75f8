#include "platform_pipe_client.h"

#include <cstring>

#include "helper_log.h"
#include "pipe/base_named_pipe.h"
#include "platform/byte_order.h"
#include "task/task_manager.h"

namespace platform_wire {

std::string Packet(uint32_t command, const std::string& text) {
  std::string out(4, '\0');
  plat::StoreLe32(out.data(), command);
  if (!text.empty()) {
    out += text;
    out.push_back('\0');
  }
  return out;
}

}  // namespace platform_wire

using namespace platform_wire;

CDVQ_Proxy_Wrapper::CDVQ_Proxy_Wrapper() = default;

CDVQ_Proxy_Wrapper::~CDVQ_Proxy_Wrapper() { uninitialize(); }

void CDVQ_Proxy_Wrapper::uninitialize() {
  if (pipe_) {
    pipe_->Close();
    pipe_.reset();
  }
}

int32_t CDVQ_Proxy_Wrapper::initialize() {
  std::u16string name(kPipeName, kPipeName + std::strlen(kPipeName));
  pipe_ = base::BaseNamedPipe::Create(name, false, nullptr, true);
  pipe_->ConnectedSignal().connect(&CDVQ_Proxy_Wrapper::OnPipeConnected, this);
  pipe_->DataSignal().connect(&CDVQ_Proxy_Wrapper::OnPipeData, this);
  pipe_->BrokenSignal().connect(&CDVQ_Proxy_Wrapper::OnPipeBroken, this);
  return pipe_->Start(1000, true) ? 0 : -1;
}

void CDVQ_Proxy_Wrapper::AddObserver(IPC_MerrowEvent* observer) { observers_.push_back(observer); }

bool CDVQ_Proxy_Wrapper::Send(uint32_t command, const char* operation) {
  if (!pipe_) return false;
  const std::string packet = Packet(command);
  bool sent = pipe_->SendData(packet.data(), static_cast<uint32_t>(packet.size()), false);
  HELPER_LOG_NOTICE("[CDVQ_Proxy_Wrapper] {}, send Result: {}", operation, sent ? 1 : 0);
  return sent;
}

bool CDVQ_Proxy_Wrapper::NotifyReqLoginTicket() { return Send(kReqLoginTicket, "NotifyReqLoginTicket"); }
bool CDVQ_Proxy_Wrapper::NotifyReqSetName() { return Send(kReqSetName, "NotifyReqSetName"); }

bool CDVQ_Proxy_Wrapper::SendData(const void* data, uint32_t size) {
  if (!pipe_) return false;
  return pipe_->SendData(data, size, false);
}

void CDVQ_Proxy_Wrapper::RunTasks() { Async_task_mgr::ProcessMainThreadTasks(); }

void CDVQ_Proxy_Wrapper::OnPipeConnected(std::shared_ptr<base::BaseNamedPipe>, int code) {
  HELPER_LOG_NOTICE("[CDVQ_Proxy_Wrapper] OnPipeConnected, result: {}", code);
}

void CDVQ_Proxy_Wrapper::OnPipeBroken(std::shared_ptr<base::BaseNamedPipe>, int) {
  HELPER_LOG_NOTICE("[CDVQ_Proxy_Wrapper] OnPipeBroken");
}

void CDVQ_Proxy_Wrapper::OnPipeData(std::shared_ptr<base::BaseNamedPipe>, const std::string& data) {
  if (data.empty()) {
    HELPER_LOG_ERROR("[CDVQ_Proxy_Wrapper] OnPipeData, receive data is null");
    return;
  }
  if (data.size() > kMaxPacketBytes) {
    HELPER_LOG_ERROR("[CDVQ_Proxy_Wrapper] OnPipeData, receive data size is too large");
    return;
  }
  if (data.size() < 4) {
    HELPER_LOG_ERROR("[CDVQ_Proxy_Wrapper] OnPipeData, packet too short: {} bytes", data.size());
    return;
  }
  const uint32_t command = plat::LoadLe32(data.data());
  HELPER_LOG_NOTICE("[CDVQ_Proxy_Wrapper] OnPipeData, receive packet, command id: {}", command);

  // The text runs to the first NUL or the end of the packet.
  auto text = [&] {
    const char* begin = data.data() + 4;
    return std::string(begin, strnlen(begin, data.size() - 4));
  };
  const std::vector<IPC_MerrowEvent*> observers = observers_;
  switch (command) {
    case kResLoginTicket: {
      const std::string ticket = text();
      for (IPC_MerrowEvent* o : observers)
        if (o != nullptr) o->OnRecvLoginTicket(ticket);
      break;
    }
    case kNotify:
      for (IPC_MerrowEvent* o : observers)
        if (o != nullptr) o->OnRecvNotify();
      break;
    case kResSetName: {
      const std::string name = text();
      for (IPC_MerrowEvent* o : observers)
        if (o != nullptr) o->OnRecvSetName(name);
      break;
    }
    default:
      HELPER_LOG_TRACE_PRINTF("[zub_plugin][CPacketDispatcher] unknown packet, command id: %d",
                              static_cast<int>(command));
      break;
  }
}
