#pragma once
// The few places where BSD sockets and Winsock differ, for the test endpoints that are written
// once for both systems (the loopback HTTP server and sink, the UDP receiver, the fake
// connection daemon): the socket type, starting the socket layer, binding a loopback port,
// sending without a signal, waiting for input, closing, and the last error number. What both
// systems spell alike (listen, accept, recv, recvfrom, sendto, the address structures) the
// endpoints call directly, with the system's headers from loopback_socket_system.h.
//
// This header includes no system header, so an endpoint's header can hold a socket without
// bringing <windows.h> into the tests that include it.
// THREADS: any thread may call; the socket layer is started once per process, on the first
// OpenSocket, and left started until the process exits.

#include <cstddef>
#include <cstdint>

namespace qel_test {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;                         // SOCKET
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};  // INVALID_SOCKET
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// socket(family, type, protocol), after starting the socket layer (WSAStartup 2.2 on Windows,
// once for the process); kNoSocket when either fails.
SocketHandle OpenSocket(int family, int type, int protocol = 0);
// Closes the socket (closesocket on Windows); kNoSocket is left alone.
void CloseSocket(SocketHandle s);

// Binds the socket to the IPv4 address `ip` (dotted text) at `port` (0: an ephemeral one) and
// returns the port it got, or 0 when the text is no address or the bind fails. On Windows the
// port is held exclusively (SO_EXCLUSIVEADDRUSE), so no other socket can bind it meanwhile, as
// on POSIX without SO_REUSEADDR.
uint16_t BindIPv4(SocketHandle s, const char* ip, uint16_t port);
inline uint16_t BindLoopback(SocketHandle s, uint16_t port) { return BindIPv4(s, "127.0.0.1", port); }

// A TCP socket listening on 127.0.0.1 at an ephemeral port (a backlog of 64), its port in
// *port; kNoSocket, and *port 0, when a step fails.
SocketHandle ListenLoopback(uint16_t* port);

// Waits up to timeout_ms (0: no wait) until the socket has input, a connection to accept, or
// an error to report; false on time-out or when the wait fails. poll on POSIX, select on Windows.
bool WaitReadable(SocketHandle s, int timeout_ms);

// One send of up to `size` bytes that never raises SIGPIPE: the bytes sent, or -1.
int SendSome(SocketHandle s, const char* data, size_t size);
// Sends all of `data`, one send at a time; false when a send fails.
bool SendAll(SocketHandle s, const char* data, size_t size);

// The calling thread's last socket error: errno on POSIX, WSAGetLastError() on Windows.
int LastSocketError();

}  // namespace qel_test
