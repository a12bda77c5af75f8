#include "peers.h"

#include <chrono>

#include "platform_pipe_client.h"
#include "platform/byte_order.h"

namespace qel_host {

uint32_t CommandOf(const std::string& packet) {
  if (packet.size() < 4) return 0;
  return plat::LoadLe32(packet.data());
}

PipePeer::~PipePeer() { Stop(); }

bool PipePeer::Start(const std::string& pipe_name) {
  int rc = plat::PipeListener::Create(pipe_name, plat::PipeFraming::kByteStream, &listener_);
  if (rc != plat::kPipeOk) {
    error_ = "cannot serve pipe " + pipe_name + " (error " + std::to_string(rc) + ")";
    return false;
  }
  thread_ = std::thread(&PipePeer::Run, this);
  return true;
}

void PipePeer::Run() {
  std::unique_ptr<plat::PipeConnection> connection;
  if (listener_->Accept(plat::kPipeInfinite, stop_, &connection) != plat::kPipeOk) {
    ended_ = true;
    return;
  }
  plat::PipeConnection* reader = connection.get();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    connection_ = std::move(connection);
  }
  connected_ = true;
  for (;;) {
    unsigned char prefix[4];
    if (reader->ReadExact(prefix, sizeof prefix, stop_) != plat::kPipeOk) break;
    const uint32_t size = plat::LoadLe32(prefix);
    if (size == 0 || size > 131072) break;
    std::string packet(size, '\0');
    if (reader->ReadExact(packet.data(), size, stop_) != plat::kPipeOk) break;
    std::lock_guard<std::mutex> hold(mutex_);
    received_.push_back(std::move(packet));
  }
  connected_ = false;
  ended_ = true;
}

bool PipePeer::Send(const std::string& packet) {
  for (int waited = 0; !connected_ && !ended_ && !stopped_ && thread_.joinable() && waited < 1000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  plat::PipeConnection* connection = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!connection_ || !connected_ || stopped_) return false;
    connection = connection_.get();
  }
  std::string frame(4, '\0');
  const uint32_t size = static_cast<uint32_t>(packet.size());
  plat::StoreLe32(frame.data(), size);
  frame += packet;
  std::lock_guard<std::mutex> hold(send_mutex_);
  return connection->Write(frame.data(), frame.size(), stop_) == plat::kPipeOk;
}

std::vector<std::string> PipePeer::TakeReceived() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> out;
  out.swap(received_);
  return out;
}

void PipePeer::Stop() {
  if (stopped_.exchange(true)) return;
  stop_.Set();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (connection_) connection_->Shutdown();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(mutex_);
  connection_.reset();
  listener_.reset();
  connected_ = false;
}

bool CompanionPeer::SendLevelUp(int32_t current, int32_t last) {
  level_ = current;
  return pipe_.Send(companion_wire::Packet(companion_wire::kNotifyLevelUp, {current, last}));
}

bool CompanionPeer::SendCurrentLevel(int32_t level) {
  level_ = level;
  return pipe_.Send(companion_wire::Packet(companion_wire::kResCurrentLevel, {level}));
}

bool CompanionPeer::SendTraits(uint32_t command, const std::vector<TraitLevel>& traits, int64_t count) {
  traits_ = traits;
  const uint32_t n = count < 0 ? static_cast<uint32_t>(traits.size()) : static_cast<uint32_t>(count);
  return pipe_.Send(companion_wire::TraitPacket(command, n, traits));
}

std::vector<uint32_t> CompanionPeer::Poll() {
  std::vector<uint32_t> commands;
  for (const std::string& packet : pipe_.TakeReceived()) {
    const uint32_t command = CommandOf(packet);
    commands.push_back(command);
    using namespace companion_wire;
    if (command == kReqCloseTeamPlanner) pipe_.Send(Packet(kResCloseTeamPlanner));
    if (command == kReqActiveTraits)
      pipe_.Send(TraitPacket(kResActiveTraits, static_cast<uint32_t>(traits_.size()), traits_));
    if (command == kReqCurrentLevel) pipe_.Send(Packet(kResCurrentLevel, {level_}));
  }
  return commands;
}

bool PlatformPeer::Start() { return pipe_.Start(platform_wire::kPipeName); }

std::vector<uint32_t> PlatformPeer::Poll() {
  std::vector<uint32_t> commands;
  for (const std::string& packet : pipe_.TakeReceived()) {
    const uint32_t command = CommandOf(packet);
    commands.push_back(command);
    if (command == platform_wire::kReqLoginTicket)
      pipe_.Send(platform_wire::Packet(platform_wire::kResLoginTicket, ticket_));
    if (command == platform_wire::kReqSetName) pipe_.Send(platform_wire::Packet(platform_wire::kResSetName, set_name_));
  }
  return commands;
}

}  // namespace qel_host
