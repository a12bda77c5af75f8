#include "loopback_http_sink.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "loopback_socket_system.h"

namespace qel_test {

LoopbackHttpSink::LoopbackHttpSink(std::string secret) : secret_(std::move(secret)) {
  listen_ = ListenLoopback(&port_);
  if (listen_ == kNoSocket) return;
  thread_ = std::thread([this] { Run(); });
}

LoopbackHttpSink::~LoopbackHttpSink() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  CloseSocket(listen_);
}

void LoopbackHttpSink::Run() {
  while (!stop_) {
    if (!WaitReadable(listen_, 20)) continue;
    const SocketHandle client = ::accept(listen_, nullptr, nullptr);
    if (client != kNoSocket) Serve(client);
  }
}

void LoopbackHttpSink::Serve(SocketHandle s) {
  std::string data;
  char buffer[8192];
  size_t body_needed = std::string::npos;  // npos: the headers are not complete yet
  size_t header_end = 0;
  bool continued = false;
  while (!stop_) {
    if (body_needed != std::string::npos && data.size() >= header_end + body_needed) {
      static constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      if (!SendAll(s, kAnswer.data(), kAnswer.size())) break;
      ++requests_;
      if (std::string_view(data).substr(0, header_end + body_needed).find(secret_) != std::string_view::npos) {
        ++secret_hits_;
      }
      data.erase(0, header_end + body_needed);
      body_needed = std::string::npos;
      continued = false;
      continue;
    }
    if (body_needed == std::string::npos) {
      const size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        header_end = end + 4;
        std::string headers = data.substr(0, header_end);
        std::transform(headers.begin(), headers.end(), headers.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const size_t at = headers.find("\r\ncontent-length:");
        body_needed = at == std::string::npos ? 0 : std::strtoul(headers.c_str() + at + 17, nullptr, 10);
        if (!continued && headers.find("\r\nexpect: 100-continue") != std::string::npos) {
          static constexpr std::string_view kGoOn = "HTTP/1.1 100 Continue\r\n\r\n";
          SendAll(s, kGoOn.data(), kGoOn.size());
          continued = true;
        }
        continue;
      }
    }
    if (!WaitReadable(s, 2000)) break;
    const auto n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  CloseSocket(s);
}

}  // namespace qel_test
