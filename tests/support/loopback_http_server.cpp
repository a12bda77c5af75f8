#include "loopback_http_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "loopback_socket_system.h"

namespace qel_test {
namespace {

constexpr size_t kMaxRequestBytes = 1 << 20;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Send(SocketHandle s, const std::string& data) { SendAll(s, data.data(), data.size()); }

// Reads more bytes into `buffer`, waiting up to 2 s; false at the end of the stream.
bool ReadMore(SocketHandle s, std::string& buffer) {
  if (!WaitReadable(s, 2000)) return false;
  char chunk[8192];
  const auto n = ::recv(s, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return buffer.size() <= kMaxRequestBytes;
}

std::vector<FormPart> ParseForm(const std::string& content_type, const std::string& body) {
  std::vector<FormPart> parts;
  const size_t b = content_type.find("boundary=");
  if (content_type.rfind("multipart/form-data", 0) != 0 || b == std::string::npos) return parts;
  const std::string boundary = "--" + content_type.substr(b + 9);
  size_t pos = body.find(boundary);
  while (pos != std::string::npos) {
    pos += boundary.size();
    if (body.compare(pos, 2, "--") == 0) break;
    pos += 2;  // CRLF
    const size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) break;
    const std::string head = body.substr(pos, head_end - pos);
    const size_t next = body.find("\r\n" + boundary, head_end + 4);
    if (next == std::string::npos) break;
    FormPart part;
    const size_t n = head.find("name=\"");
    if (n != std::string::npos) part.name = head.substr(n + 6, head.find('"', n + 6) - (n + 6));
    part.content = body.substr(head_end + 4, next - (head_end + 4));
    parts.push_back(std::move(part));
    pos = next + 2;
  }
  return parts;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(int status, bool silent) : status_(status), silent_(silent) {
  listen_ = ListenLoopback(&port_);
  if (listen_ == kNoSocket) return;
  thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (SocketHandle s : held_) CloseSocket(s);
  CloseSocket(listen_);
}

std::vector<HttpRequest> LoopbackHttpServer::Requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

bool LoopbackHttpServer::WaitForRequests(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
}

void LoopbackHttpServer::Run() {
  while (!stop_) {
    if (!WaitReadable(listen_, 50)) continue;
    const SocketHandle s = ::accept(listen_, nullptr, nullptr);
    if (s == kNoSocket) continue;
    ++connections_;
    if (silent_) {
      held_.push_back(s);
      continue;
    }
    Serve(s);
    CloseSocket(s);
  }
}

void LoopbackHttpServer::Serve(SocketHandle s) {
  std::string buffer;
  size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore(s, buffer)) return;
  }
  HttpRequest request;
  const std::string head = buffer.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.find(' ', sp1 + 1);
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[Lower(line.substr(0, colon))] = value;
    }
    pos = end + 2;
  }
  if (Lower(request.headers["expect"]) == "100-continue") Send(s, "HTTP/1.1 100 Continue\r\n\r\n");
  const size_t length = std::stoul(request.headers.count("content-length") ? request.headers["content-length"] : "0");
  buffer.erase(0, head_end + 4);
  while (buffer.size() < length) {
    if (!ReadMore(s, buffer)) return;
  }
  request.body = buffer.substr(0, length);
  request.parts = ParseForm(request.headers["content-type"], request.body);
  std::string location;
  {
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(std::move(request));
    arrived_.notify_all();
    if (!location_.empty()) location = "Location: " + location_ + "\r\n";
  }
  const int status = status_;
  Send(s, "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Other") + "\r\n" + location +
              "Content-Length: 2\r\nConnection: close\r\n\r\nok");
}

uint16_t UnusedLoopbackPort() {
  const SocketHandle s = OpenSocket(AF_INET, SOCK_STREAM);
  const uint16_t port = s == kNoSocket ? 0 : BindLoopback(s, 0);
  CloseSocket(s);
  return port;
}

}  // namespace qel_test
