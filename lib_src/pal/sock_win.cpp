// Winsock under sock_native.h. Compiled on Windows only; links ws2_32.
#if defined(_WIN32)

#include "pal/sock_native.h"

// winsock2.h before windows.h, which would otherwise bring in the old
// winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstring>

static_assert(SOCK_STREAM == sock_native::kStream && SOCK_DGRAM == sock_native::kDatagram &&
              SOCK_RAW == sock_native::kRaw && SOCK_RDM == sock_native::kReliableDatagram &&
              SOCK_SEQPACKET == sock_native::kSequencedPacket);
static_assert(AF_UNIX == SOCK_AF_UNIX && AF_INET == SOCK_AF_INET);
static_assert(FD_SETSIZE >= SOCK_WAIT_SET_SIZE, "a wait set must fit one select set");
static_assert(WSAEWOULDBLOCK == SOCK_EWOULDBLOCK && WSAECONNREFUSED == SOCK_ECONNREFUSED &&
                  WSANOTINITIALISED == SOCK_ENOTINITIALISED,
              "the layer's error numbers are Winsock's own");

namespace sock_native {

namespace {

// An AddressAnswer is the system's addrinfo.
const addrinfo* Native(const AddressAnswer* entry) { return reinterpret_cast<const addrinfo*>(entry); }

// A SOCKET is a kernel handle; its value fits 32 bits (sign-extended where
// SOCKET is wider), so it round-trips through sock_handle. INVALID_SOCKET
// becomes SOCK_INVALID (-1) and back.
SOCKET ToNative(sock_handle s) { return static_cast<SOCKET>(static_cast<intptr_t>(s)); }
sock_handle FromNative(SOCKET s) { return s == INVALID_SOCKET ? SOCK_INVALID : static_cast<sock_handle>(s); }

// The process's own reference to Winsock: taken by the first call that
// needs the layer and never dropped. In a DLL, static destruction runs inside
// DllMain's detach, where WSACleanup must not be called; the system releases
// Winsock with the process.
class Winsock {
 public:
  Winsock() {
    WSADATA data;
    error_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  int error() const { return error_; }

 private:
  int error_;
};

// True when Winsock is started; else false with its start-up error left
// for LastError().
bool EnsureStarted() {
  static Winsock winsock;
  if (winsock.error() == 0) return true;
  WSASetLastError(winsock.error());
  return false;
}

// References taken by Startup and not yet dropped by Cleanup.
std::atomic<int> g_caller_references{0};

int OptionName(Option option) {
  switch (option) {
    case Option::kReuseAddress: return SO_REUSEADDR;
    case Option::kReceiveBuffer: return SO_RCVBUF;
    case Option::kSendBuffer: return SO_SNDBUF;
    case Option::kListening: return SO_ACCEPTCONN;
    case Option::kType: return SO_TYPE;
  }
  return -1;
}

}  // namespace

int LastError() { return WSAGetLastError(); }

int Startup(uint16_t version) {
  WSADATA data;
  int r = WSAStartup(version, &data);
  if (r != 0) return r;
  g_caller_references.fetch_add(1);
  return 0;
}

int Cleanup() {
  // Never drops a reference the caller did not take: the process's own one
  // must outlive every socket.
  int n = g_caller_references.load();
  do {
    if (n <= 0) {
      WSASetLastError(WSANOTINITIALISED);
      return -1;
    }
  } while (!g_caller_references.compare_exchange_weak(n, n - 1));
  return WSACleanup() == 0 ? 0 : -1;
}

sock_handle Socket(int family, int type, int protocol) {
  if (!EnsureStarted()) return SOCK_INVALID;
  return FromNative(socket(family, type, protocol));
}

int Close(sock_handle s) { return closesocket(ToNative(s)) != 0 ? -1 : 0; }

int Connect(sock_handle s, const void* address, int length) {
  return connect(ToNative(s), static_cast<const sockaddr*>(address), length) != 0 ? -1 : 0;
}

int Bind(sock_handle s, const void* address, int length) {
  // Its result is not checked: a caller that chose SO_REUSEADDR itself
  // keeps its choice (the two exclude each other).
  BOOL exclusive = TRUE;
  setsockopt(ToNative(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  return bind(ToNative(s), static_cast<const sockaddr*>(address), length) != 0 ? -1 : 0;
}

int Listen(sock_handle s, int backlog) { return listen(ToNative(s), backlog) != 0 ? -1 : 0; }

sock_handle Accept(sock_handle s, void* peer, int* length) {
  int len = 0;
  if (peer != nullptr && length != nullptr && *length > 0) len = *length;
  SOCKET r = accept(ToNative(s), len > 0 ? static_cast<sockaddr*>(peer) : nullptr, len > 0 ? &len : nullptr);
  if (r == INVALID_SOCKET) return SOCK_INVALID;
  if (len > 0) *length = len;
  return FromNative(r);
}

// Windows raises no signal for a closed peer: plain flags.
int Send(sock_handle s, const void* buffer, int length) {
  int n = send(ToNative(s), static_cast<const char*>(buffer), length, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int Receive(sock_handle s, void* buffer, int length) {
  int n = recv(ToNative(s), static_cast<char*>(buffer), length, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

int SetNonBlocking(sock_handle s, int flag) {
  u_long value = static_cast<u_long>(flag);
  return ioctlsocket(ToNative(s), FIONBIO, &value) != 0 ? -1 : 0;
}

int SetOption(sock_handle s, Option option, int value) {
  if (option == Option::kReuseAddress) return 0;
  return setsockopt(ToNative(s), SOL_SOCKET, OptionName(option), reinterpret_cast<const char*>(&value), sizeof value) !=
                 0
             ? -1
             : 0;
}

int GetOption(sock_handle s, Option option, int* value) {
  *value = 0;
  int len = sizeof *value;
  return getsockopt(ToNative(s), SOL_SOCKET, OptionName(option), reinterpret_cast<char*>(value), &len) != 0 ? -1 : 0;
}

int PendingError(sock_handle s) {
  int error = 0;
  int len = sizeof error;
  if (getsockopt(ToNative(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) return LastError();
  return error;
}

int Wait(const sock_handle* sockets, int count, int events, int32_t timeout_ms, int* results) {
  if (count == 0) {
    // select refuses three empty sets; waiting on nothing is a sleep.
    Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return 0;
  }
  // select, not WSAPoll: WSAPoll missed failed connects before Windows 10
  // 2004. A failed connect shows in the exception set.
  fd_set read_set;
  fd_set write_set;
  fd_set except_set;
  FD_ZERO(&read_set);
  FD_ZERO(&write_set);
  FD_ZERO(&except_set);
  for (int i = 0; i < count; ++i) {
    SOCKET s = ToNative(sockets[i]);
    if ((events & kReadable) != 0) FD_SET(s, &read_set);
    if ((events & kWritable) != 0) FD_SET(s, &write_set);
    FD_SET(s, &except_set);
  }
  timeval limit{};
  limit.tv_sec = timeout_ms / 1000;
  limit.tv_usec = (timeout_ms % 1000) * 1000;
  if (select(0, &read_set, &write_set, &except_set, timeout_ms < 0 ? nullptr : &limit) == SOCKET_ERROR) return -1;
  int ready = 0;
  for (int i = 0; i < count; ++i) {
    SOCKET s = ToNative(sockets[i]);
    results[i] = (FD_ISSET(s, &read_set) ? kReadable : 0) | (FD_ISSET(s, &write_set) ? kWritable : 0) |
                 (FD_ISSET(s, &except_set) ? kFailed : 0);
    if (results[i] != 0) ++ready;
  }
  return ready;
}

uint32_t DottedAddress(const char* text) { return static_cast<uint32_t>(inet_addr(text)); }

const AddressAnswer* LookUpHost(const char* host) {
  if (!EnsureStarted()) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* answer = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &answer) != 0) return nullptr;
  return reinterpret_cast<const AddressAnswer*>(answer);
}

const AddressAnswer* NextAnswer(const AddressAnswer* entry) {
  return reinterpret_cast<const AddressAnswer*>(Native(entry)->ai_next);
}

int AnswerFamily(const AddressAnswer* entry) { return Native(entry)->ai_family; }

const void* AnswerAddress(const AddressAnswer* entry, int* length) {
  const addrinfo* a = Native(entry);
  *length = a->ai_addr != nullptr ? static_cast<int>(a->ai_addrlen) : 0;
  return a->ai_addr;
}

void FreeAnswers(const AddressAnswer* first) {
  if (first != nullptr) freeaddrinfo(const_cast<addrinfo*>(Native(first)));
}

}  // namespace sock_native

#endif  // _WIN32
