#include "loopback_udp_receiver.h"

#include "loopback_socket_system.h"

namespace qel_test {

LoopbackUdpReceiver::LoopbackUdpReceiver(uint16_t port) {
  socket_ = OpenSocket(AF_INET, SOCK_DGRAM);
  if (socket_ != kNoSocket) port_ = BindLoopback(socket_, port);
  bound_ = port_ != 0;
  if (!bound_) error_ = LastSocketError();
}

LoopbackUdpReceiver::~LoopbackUdpReceiver() { CloseSocket(socket_); }

std::optional<std::string> LoopbackUdpReceiver::Receive(int timeout_ms) {
  if (!bound_ || !WaitReadable(socket_, timeout_ms)) return std::nullopt;
  std::string packet(65536, '\0');
  // The wait said a datagram is queued, so this receive does not block.
  const auto n = ::recv(socket_, packet.data(), static_cast<int>(packet.size()), 0);
  if (n < 0) return std::nullopt;
  packet.resize(static_cast<size_t>(n));
  return packet;
}

}  // namespace qel_test
