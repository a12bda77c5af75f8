#include "loopback_udp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel_test {

LoopbackUdpReceiver::LoopbackUdpReceiver(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  socklen_t size = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) return;
  port_ = ntohs(addr.sin_port);
  bound_ = true;
}

LoopbackUdpReceiver::~LoopbackUdpReceiver() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> LoopbackUdpReceiver::Receive(int timeout_ms) {
  if (!bound_) return std::nullopt;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
  std::string packet(65536, '\0');
  const ssize_t n = ::recv(fd_, packet.data(), packet.size(), MSG_DONTWAIT);
  if (n < 0) return std::nullopt;
  packet.resize(static_cast<size_t>(n));
  return packet;
}

}  // namespace qel_test
