#pragma once
// A UDP socket bound to 127.0.0.1 at a given port (0: an ephemeral one) that receives datagrams
// with a time limit. Closed when destroyed.
// THREADS: one thread uses an object.

#include <cstdint>
#include <optional>
#include <string>

#include "loopback_socket.h"

namespace qel_test {

class LoopbackUdpReceiver {
 public:
  explicit LoopbackUdpReceiver(uint16_t port = 0);
  ~LoopbackUdpReceiver();
  LoopbackUdpReceiver(const LoopbackUdpReceiver&) = delete;
  LoopbackUdpReceiver& operator=(const LoopbackUdpReceiver&) = delete;

  // False when the socket could not be made or the port is taken (error() tells why).
  bool bound() const { return bound_; }
  // The socket error of the failed creation or bind (LastSocketError()), 0 when bound.
  int error() const { return error_; }
  uint16_t port() const { return port_; }
  // The next datagram, waiting up to `timeout_ms` (0: only one already queued); nullopt when
  // none came.
  std::optional<std::string> Receive(int timeout_ms);

 private:
  SocketHandle socket_ = kNoSocket;
  bool bound_ = false;
  int error_ = 0;
  uint16_t port_ = 0;
};

}  // namespace qel_test
