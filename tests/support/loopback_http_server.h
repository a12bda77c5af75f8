// A small HTTP/1.1 server on 127.0.0.1 for the telemetry tests: it records every request
// (method, target, headers, body, the multipart form's parts) and answers each with a set
// status, or accepts and never answers. One thread; stops when destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"

namespace qel_test {

struct FormPart {
  std::string name;     // from Content-Disposition
  std::string content;  // the part's bytes
};

struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::vector<FormPart> parts;  // when the body is multipart/form-data
};

class LoopbackHttpServer {
 public:
  // status: the answer's status code; silent: accept and read, never answer.
  explicit LoopbackHttpServer(int status = 200, bool silent = false);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool ok() const { return listen_ != kNoSocket; }
  uint16_t port() const { return port_; }
  void set_status(int status) { status_ = status; }
  // A Location header for every answer (for redirect statuses).
  void set_location(const std::string& location) {
    std::lock_guard<std::mutex> hold(lock_);
    location_ = location;
  }

  std::vector<HttpRequest> Requests();
  // Waits up to timeout_ms until `count` requests were received.
  bool WaitForRequests(size_t count, int timeout_ms);
  // Connections accepted so far (a silent server counts them too).
  size_t Connections() const { return connections_; }

 private:
  void Run();
  void Serve(SocketHandle s);

  SocketHandle listen_ = kNoSocket;
  uint16_t port_ = 0;
  std::atomic<int> status_;
  bool silent_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> connections_{0};
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<HttpRequest> requests_;
  std::vector<SocketHandle> held_;  // a silent server's open connections
  std::string location_;            // guarded by lock_
  std::thread thread_;
};

// A loopback port on which nothing listens (bound, then closed).
uint16_t UnusedLoopbackPort();

}  // namespace qel_test
