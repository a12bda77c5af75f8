#pragma once
// An HTTP sink on 127.0.0.1 for long sessions of the telemetry: it answers every request 200
// and keeps nothing of it (a recording server, LoopbackHttpServer, would itself grow with the
// session), only counts the requests and those that hold a given secret text. Requests may
// follow one another on a connection; a connection is served until its client closes it or
// goes quiet for 2 s, one connection at a time. One thread; stops when destroyed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "loopback_socket.h"

namespace qel_test {

class LoopbackHttpSink {
 public:
  // `secret`: a text no request may hold (counted in secret_hits()).
  explicit LoopbackHttpSink(std::string secret);
  ~LoopbackHttpSink();
  LoopbackHttpSink(const LoopbackHttpSink&) = delete;
  LoopbackHttpSink& operator=(const LoopbackHttpSink&) = delete;

  bool ok() const { return listen_ != kNoSocket; }
  uint16_t port() const { return port_; }
  size_t requests() const { return requests_; }
  size_t secret_hits() const { return secret_hits_; }

 private:
  void Run();
  void Serve(SocketHandle s);

  SocketHandle listen_ = kNoSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> requests_{0};
  std::atomic<size_t> secret_hits_{0};
  std::string secret_;
  std::thread thread_;
};

}  // namespace qel_test
