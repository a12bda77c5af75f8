#include "loopback_socket.h"

#include "loopback_socket_system.h"

#ifdef _WIN32
#include <type_traits>
#else
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qel_test {
namespace {

constexpr size_t kMostPerSend = size_t{1} << 30;  // fits Winsock's int count

#ifdef _WIN32
static_assert(std::is_same_v<SocketHandle, SOCKET> && kNoSocket == INVALID_SOCKET);

// Winsock, started once for the process and left started: the endpoints' sockets may be closed
// by destructors of static objects, after any clean-up point a test could choose.
bool SocketsStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
#else
bool SocketsStarted() { return true; }
#endif

}  // namespace

SocketHandle OpenSocket(int family, int type, int protocol) {
  if (!SocketsStarted()) return kNoSocket;
  return ::socket(family, type, protocol);
}

void CloseSocket(SocketHandle s) {
  if (s == kNoSocket) return;
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

uint16_t BindIPv4(SocketHandle s, const char* ip, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip, &address.sin_addr) != 1) return 0;
#ifdef _WIN32
  const BOOL exclusive = TRUE;
  const auto* value = reinterpret_cast<const char*>(&exclusive);
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, value, sizeof exclusive) != 0) return 0;
#endif
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

SocketHandle ListenLoopback(uint16_t* port) {
  *port = 0;
  SocketHandle s = OpenSocket(AF_INET, SOCK_STREAM);
  if (s == kNoSocket) return kNoSocket;
  const uint16_t bound = BindLoopback(s, 0);
  if (bound == 0 || ::listen(s, 64) != 0) {
    CloseSocket(s);
    return kNoSocket;
  }
  *port = bound;
  return s;
}

bool WaitReadable(SocketHandle s, int timeout_ms) {
#ifdef _WIN32
  // One socket: FD_SETSIZE, a count of sockets on Windows, is no limit here. A socket's error
  // (a refused connection, a reset) also makes it readable.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return ::select(0, &readable, nullptr, nullptr, &wait) == 1;
#else
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
#endif
}

int SendSome(SocketHandle s, const char* data, size_t size) {
  const int count = size > kMostPerSend ? static_cast<int>(kMostPerSend) : static_cast<int>(size);
#ifdef _WIN32
  const int n = ::send(s, data, count, 0);  // Winsock raises no signal
#else
  const ssize_t n = ::send(s, data, static_cast<size_t>(count), MSG_NOSIGNAL);
#endif
  return n < 0 ? -1 : static_cast<int>(n);
}

bool SendAll(SocketHandle s, const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const int n = SendSome(s, data + sent, size - sent);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int LastSocketError() {
#ifdef _WIN32
  return ::WSAGetLastError();
#else
  return errno;
#endif
}

}  // namespace qel_test
