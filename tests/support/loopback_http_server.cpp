#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace qel_test {
namespace {

constexpr size_t kMaxRequestBytes = 1 << 20;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Reads more bytes into `buffer`, waiting up to 2 s; false at the end of the stream.
bool ReadMore(int fd, std::string& buffer) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 2000) <= 0) return false;
  char chunk[8192];
  ssize_t n = recv(fd, chunk, sizeof chunk, 0);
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
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) return;
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : held_) close(fd);
  if (listen_fd_ >= 0) close(listen_fd_);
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
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    if (silent_) {
      held_.push_back(fd);
      continue;
    }
    Serve(fd);
    close(fd);
  }
}

void LoopbackHttpServer::Serve(int fd) {
  std::string buffer;
  size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore(fd, buffer)) return;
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
  if (Lower(request.headers["expect"]) == "100-continue") SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  const size_t length = std::stoul(request.headers.count("content-length") ? request.headers["content-length"] : "0");
  buffer.erase(0, head_end + 4);
  while (buffer.size() < length) {
    if (!ReadMore(fd, buffer)) return;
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
  SendAll(fd, "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Other") + "\r\n" + location +
                  "Content-Length: 2\r\nConnection: close\r\n\r\nok");
}

uint16_t UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qel_test
