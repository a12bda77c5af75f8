// The system calls under the base library's sockets (sock.h, sock_url.h),
// one function per call: BSD sockets on POSIX systems (sock_posix.cpp),
// Winsock on Windows (sock_win.cpp). The logic above them is written once in
// sock.cpp and sock_url.cpp, the only files that include this header.
//
// No system type appears here: sockets are sock_handle values, addresses
// are the caller's bytes (the 16-byte sock_addr_in for IPv4), socket
// options and wait events are this header's own names.
//
// A call that fails returns -1 (SOCK_INVALID for a socket) and leaves the
// failure's Windows socket error number (SOCK_E..., sock.h) for LastError(),
// to be read before the thread's next call of this interface.
//
// Windows: Winsock is started (version 2.2) by the first call that needs it
// (Socket, LookUpHost) and cleaned up when the process exits;
// Startup/Cleanup take and drop further references of the caller's. POSIX
// has nothing to start. Any thread may call.
#pragma once

#include <cstdint>

#include "pal/sock.h"

namespace sock_native {

// Socket type numbers, the same on both systems (stream 1, dgram 2, raw 3,
// rdm 4, seqpacket 5).
inline constexpr int kStream = 1;
inline constexpr int kDatagram = 2;
inline constexpr int kRaw = 3;
inline constexpr int kReliableDatagram = 4;
inline constexpr int kSequencedPacket = 5;

// The failure's error number of the thread's last failed call.
int LastError();

// The platform's socket start-up asking for `version` (low byte major,
// high byte minor): its result, 0 on success. Cleanup drops one reference
// that Startup took: 0, or -1 when there is none (nothing is then
// released).
int Startup(uint16_t version);
int Cleanup();

sock_handle Socket(int family, int type, int protocol);
int Close(sock_handle s);
// 0 or -1. A non-blocking connect that has begun fails with
// SOCK_EWOULDBLOCK.
int Connect(sock_handle s, const void* address, int length);
// 0 or -1. On Windows the port is taken for this socket alone
// (SO_EXCLUSIVEADDRUSE), so no other socket can bind it while it is held.
int Bind(sock_handle s, const void* address, int length);
int Listen(sock_handle s, int backlog);
// The accepted socket or SOCK_INVALID. `length` (in: the room of peer, out:
// the peer address's length) and peer may be missing; both are used only
// when length is given and above 0.
sock_handle Accept(sock_handle s, void* peer, int* length);
// Bytes moved (0 when the peer closed), or -1. Sending never raises a
// signal.
int Send(sock_handle s, const void* buffer, int length);
int Receive(sock_handle s, void* buffer, int length);
// Non-blocking mode on (flag not 0) or off: 0 or -1.
int SetNonBlocking(sock_handle s, int flag);

enum class Option {
  kReuseAddress,   // POSIX SO_REUSEADDR; see SetOption
  kReceiveBuffer,  // SO_RCVBUF
  kSendBuffer,     // SO_SNDBUF
  kListening,      // SO_ACCEPTCONN, read only
  kType,           // SO_TYPE, read only
};
// Socket-level options, 4-byte integers: 0 or -1. Windows sets no
// kReuseAddress and returns 0: what it grants on POSIX (binding a port that
// closing connections still hold) Windows grants without it, and Windows'
// SO_REUSEADDR would let another socket take over a port in use.
int SetOption(sock_handle s, Option option, int value);
int GetOption(sock_handle s, Option option, int* value);
// The pending error of a socket whose connect ended, as an error number (0
// when connected); the error of the query itself when that fails.
int PendingError(sock_handle s);

// Wait events and results.
inline constexpr int kReadable = 1;
inline constexpr int kWritable = 2;
inline constexpr int kFailed = 4;   // result only: an error or hang-up
                                    // (POSIX), the exception set (Windows)
inline constexpr int kInvalid = 8;  // result only: not an open descriptor
                                    // (POSIX; Windows fails the wait)

// Waits up to timeout_ms (-1 for ever, 0 not at all) until one of the
// `count` sockets (0..SOCK_WAIT_SET_SIZE) is ready for the `events` asked;
// results[i] (room for count entries) becomes the result flags of socket i.
// The number of sockets with results, 0 on time-out, or -1. Waiting on no
// socket sleeps the time-out.
int Wait(const sock_handle* sockets, int count, int events, int32_t timeout_ms, int* results);

// The platform's dotted-text conversion: the address in network byte order,
// all ones when the text is not an address.
uint32_t DottedAddress(const char* text);
// The host-name lookup (getaddrinfo, IPv4 answers asked for): its answer is
// a list of entries the system allocated, walked from the first with
// NextAnswer and released whole with FreeAnswers. The caller picks the
// entry it wants (sock_url.cpp takes the first IPv4 one).
struct AddressAnswer;  // the system's own entry record
// The first entry, or nullptr when the lookup fails or gives nothing.
const AddressAnswer* LookUpHost(const char* host);
// The entry after `entry`, or nullptr at the end.
const AddressAnswer* NextAnswer(const AddressAnswer* entry);
// The entry's address family (SOCK_AF_INET, ...) and its socket address:
// the bytes (nullptr when it has none) and their count.
int AnswerFamily(const AddressAnswer* entry);
const void* AnswerAddress(const AddressAnswer* entry, int* length);
// Releases the list whose first entry LookUpHost gave; nullptr is ignored.
void FreeAnswers(const AddressAnswer* first);

}  // namespace sock_native
