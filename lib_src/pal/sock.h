// Sockets of the base library: creation from address texts, connecting and
// accepting with millisecond time-outs, data transfer with small integer
// results, options.
//
// A socket is the platform's socket (a descriptor on POSIX systems, a
// SOCKET on Windows) held in 32 bits; SOCK_INVALID (-1) stands for none. A
// returned socket belongs to the caller until sock_close. POSIX waits use
// poll (any descriptor number works), Windows waits select (a failed connect
// shows in the exception set). A closed peer gives an error result, never a
// signal.
//
// Windows: the first socket creation or name lookup starts Winsock for the
// process, which cleans it up at exit; sock_startup/sock_cleanup pairs take
// and drop references of their own on top. A socket bound by
// sock_bind_listen or sock_listen_url holds its port exclusively
// (SO_EXCLUSIVEADDRUSE), and SO_REUSEADDR is never set there: its POSIX use,
// binding a port that closing connections still hold, needs no option on
// Windows, and Windows' own SO_REUSEADDR would let another socket take over
// the port.
//
// Time-outs are signed milliseconds: -1 waits for ever, 0 does not wait, a
// positive value waits that long; any other negative value makes the wait
// fail.
//
// After a failed platform call the Windows socket error number of the
// failure (SOCK_EWOULDBLOCK, ...) is available through sock_last_error() on
// the same thread: Winsock's own number on Windows, the POSIX errno mapped
// by sock_error_from_host elsewhere. No locks and no shared state besides
// the Winsock start-up: any thread may call.
#pragma once

#include <cstdint>

#include "pal/sock_url.h"

using sock_handle = int32_t;
inline constexpr sock_handle SOCK_INVALID = -1;

// Windows socket error numbers reported by sock_last_error().
inline constexpr int SOCK_EINTR = 10004;
inline constexpr int SOCK_EBADF = 10009;
inline constexpr int SOCK_EACCES = 10013;
inline constexpr int SOCK_EFAULT = 10014;
inline constexpr int SOCK_EINVAL = 10022;
inline constexpr int SOCK_EMFILE = 10024;
inline constexpr int SOCK_EWOULDBLOCK = 10035;  // also a connect in progress
inline constexpr int SOCK_EINPROGRESS = 10036;
inline constexpr int SOCK_EALREADY = 10037;
inline constexpr int SOCK_ENOTSOCK = 10038;
inline constexpr int SOCK_EDESTADDRREQ = 10039;
inline constexpr int SOCK_EMSGSIZE = 10040;
inline constexpr int SOCK_EPROTOTYPE = 10041;
inline constexpr int SOCK_ENOPROTOOPT = 10042;
inline constexpr int SOCK_EPROTONOSUPPORT = 10043;
inline constexpr int SOCK_ESOCKTNOSUPPORT = 10044;
inline constexpr int SOCK_EOPNOTSUPP = 10045;
inline constexpr int SOCK_EPFNOSUPPORT = 10046;
inline constexpr int SOCK_EAFNOSUPPORT = 10047;
inline constexpr int SOCK_EADDRINUSE = 10048;
inline constexpr int SOCK_EADDRNOTAVAIL = 10049;
inline constexpr int SOCK_ENETDOWN = 10050;
inline constexpr int SOCK_ENETUNREACH = 10051;
inline constexpr int SOCK_ENETRESET = 10052;
inline constexpr int SOCK_ECONNABORTED = 10053;
inline constexpr int SOCK_ECONNRESET = 10054;
inline constexpr int SOCK_ENOBUFS = 10055;
inline constexpr int SOCK_EISCONN = 10056;
inline constexpr int SOCK_ENOTCONN = 10057;
inline constexpr int SOCK_ESHUTDOWN = 10058;
inline constexpr int SOCK_ETOOMANYREFS = 10059;
inline constexpr int SOCK_ETIMEDOUT = 10060;
inline constexpr int SOCK_ECONNREFUSED = 10061;
inline constexpr int SOCK_ELOOP = 10062;
inline constexpr int SOCK_ENAMETOOLONG = 10063;
inline constexpr int SOCK_EHOSTDOWN = 10064;
inline constexpr int SOCK_EHOSTUNREACH = 10065;
inline constexpr int SOCK_ENOTEMPTY = 10066;
inline constexpr int SOCK_EUSERS = 10068;
inline constexpr int SOCK_EDQUOT = 10069;
inline constexpr int SOCK_ESTALE = 10070;
inline constexpr int SOCK_EREMOTE = 10071;
inline constexpr int SOCK_ENOTINITIALISED = 10093;  // Windows: not started

// The error number of the calling thread's last failed socket call (0 when
// none failed yet).
int sock_last_error();
// The socket error number for a value of the host C library's errno (0 for
// 0; a value with no socket number gives SOCK_EINVAL).
int sock_error_from_host(int host_errno);

// Start-up and clean-up of the platform's socket layer (nothing to do on
// POSIX systems: 0 both). sock_startup asks for version (b << 8) | a and
// returns the platform's result, 0 on success (a failure's number is also
// left for sock_last_error). sock_cleanup drops one
// reference that sock_startup took: 0, or -1 on Windows when there is none
// left (SOCK_ENOTINITIALISED; nothing is released).
int sock_startup(uint8_t a, uint8_t b);
int sock_cleanup();

// Plain creation; socket or SOCK_INVALID.
sock_handle sock_create(int family, int type, int protocol);
sock_handle sock_create_tcp();
sock_handle sock_create_udp();
sock_handle sock_create_unix(int type);

// The socket of a protocol row: tcp and thttp an IPv4 stream socket, udp an
// IPv4 datagram socket, unix a local socket of the type named by the option
// "type" ("stream" when absent or unknown); pipe, file, shm and any other id
// give SOCK_INVALID.
sock_handle sock_create_by_protocol(const sock_url* url, const sock_protocol* protocol);
// Parses text, finds its protocol and creates its socket; no mode change, no
// connect. Socket or SOCK_INVALID.
sock_handle sock_create_url(const char* text);

// A connected, non-blocking socket for a "tcp" or "udp" address text
// (connecting within timeout_ms; a datagram socket connects at once), or
// SOCK_INVALID. Every failure after creation closes the socket; other
// protocols fail after their socket is closed.
sock_handle sock_open_url(const char* text, int32_t timeout_ms);

// A bound socket in blocking mode for a "tcp", "thttp" (also listening with
// `backlog`) or "udp" address text, or SOCK_INVALID. The option reuse=N with
// N not 0 sets SO_REUSEADDR to N first (sock_set_reuse_addr). Failures
// close the socket.
sock_handle sock_listen_url(const char* text, int backlog);

// 0 connected, -1 failed (also when the time-out passes first).
int sock_connect_wait(sock_handle s, const void* address, int length, int32_t timeout_ms);
// 0 connected, 2 in progress, -1 failed.
int sock_connect_start(sock_handle s, const void* address, int length);
// For a connect in progress: 0 connected, 1 still pending at the time-out,
// -1 failed.
int sock_check_connected(sock_handle s, int32_t timeout_ms);
// -1 when binding fails, else listen's result (0 or -1).
int sock_bind_listen(sock_handle s, const void* address, int length, int backlog);
// Waits up to timeout_ms for a connection, then accepts it. The new socket,
// or SOCK_INVALID when the wait fails or times out or accept fails.
// `length` is in/out (the room of `peer`, then the peer address's length);
// peer and length may be missing.
sock_handle sock_accept_wait(sock_handle s, void* peer, int* length, int32_t timeout_ms);
// Closes the socket: 0, or -1 when it was not open.
int sock_close(sock_handle s);

// Transfer results: n > 0 bytes moved; 0 nothing moved now (time-out, or
// the socket would block); -1 the wait failed; -2 the transfer call failed;
// -3 the peer closed or zero bytes were moved.
//
// One receive (send), preceded by a wait for readability (writability) when
// timeout_ms is not 0. A would-block after a wait sleeps 100 ms (send:
// 200 ms) before returning 0. An interrupted receive wait returns 0.
int sock_recv_wait(sock_handle s, void* buffer, int length, int32_t timeout_ms);
int sock_send_wait(sock_handle s, const void* buffer, int length, int32_t timeout_ms);
// Loops until all `length` bytes are moved. send_all: time-out 0 is one send;
// otherwise each wait lasts the time-out (500 ms at a time for -1, where it
// tries again after each wait); a time-out returns the count so far.
// recv_all: a time-out or an interrupted wait returns the count so far; the
// peer closing returns the count so far, or -1 when nothing came.
int sock_send_all(sock_handle s, const void* buffer, int length, int32_t timeout_ms);
int sock_recv_all(sock_handle s, void* buffer, int length, int32_t timeout_ms);

// Options: 0 success, -1 failure. sock_set_reuse_addr sets SO_REUSEADDR on
// POSIX systems; on Windows it sets nothing and returns 0 (see above).
int sock_set_nonblock(sock_handle s, int flag);
int sock_set_reuse_addr(sock_handle s, int value);
int sock_set_recv_buffer(sock_handle s, int bytes);
int sock_set_send_buffer(sock_handle s, int bytes);
int sock_is_listening(sock_handle s, int32_t* out);
int sock_get_type(sock_handle s, int32_t* out);

// A set of sockets to wait on.
inline constexpr int SOCK_WAIT_SET_SIZE = 64;
struct sock_wait_set {
  int32_t count;
  sock_handle sockets[SOCK_WAIT_SET_SIZE];
};

// Waits up to timeout_ms until a socket of the set is readable.
// ready[i] (when ready is given; room for set->count entries) becomes 1 for
// each readable socket, else 0. Returns the number of readable sockets (0 on
// time-out), or -1 when the wait fails (also for a count outside 0..64).
int sock_wait_readable(const sock_wait_set* set, int32_t timeout_ms, uint8_t* ready);
