// BSD sockets under sock_native.h. Compiled on every system but Windows.
#if !defined(_WIN32)

#include "pal/sock_native.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/pal_support.h"

static_assert(SOCK_STREAM == sock_native::kStream && SOCK_DGRAM == sock_native::kDatagram &&
              SOCK_RAW == sock_native::kRaw && SOCK_RDM == sock_native::kReliableDatagram &&
              SOCK_SEQPACKET == sock_native::kSequencedPacket);
static_assert(AF_UNIX == SOCK_AF_UNIX && AF_INET == SOCK_AF_INET);

namespace sock_native {

namespace {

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

// An AddressAnswer is the system's addrinfo.
const addrinfo* Native(const AddressAnswer* entry) { return reinterpret_cast<const addrinfo*>(entry); }

// -1 when n failed, else n (the calls' own lengths fit an int: the requests
// did).
int Count(ssize_t n) { return n < 0 ? -1 : static_cast<int>(n); }

}  // namespace

int LastError() { return sock_error_from_host(errno); }

int Startup(uint16_t /*version*/) { return 0; }
int Cleanup() { return 0; }

sock_handle Socket(int family, int type, int protocol) {
  int s = socket(family, type, protocol);
  return s < 0 ? SOCK_INVALID : s;
}

int Close(sock_handle s) { return plat::CloseDescriptor(s) != 0 ? -1 : 0; }

int Connect(sock_handle s, const void* address, int length) {
  return connect(s, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) != 0 ? -1 : 0;
}

int Bind(sock_handle s, const void* address, int length) {
  return bind(s, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) != 0 ? -1 : 0;
}

int Listen(sock_handle s, int backlog) { return listen(s, backlog) != 0 ? -1 : 0; }

sock_handle Accept(sock_handle s, void* peer, int* length) {
  socklen_t len = 0;
  if (peer != nullptr && length != nullptr && *length > 0) len = static_cast<socklen_t>(*length);
  int r = accept(s, len > 0 ? static_cast<sockaddr*>(peer) : nullptr, len > 0 ? &len : nullptr);
  if (r < 0) return SOCK_INVALID;
  if (len > 0) *length = static_cast<int>(len);
  return r;
}

int Send(sock_handle s, const void* buffer, int length) {
  // MSG_NOSIGNAL: a closed peer gives EPIPE, not SIGPIPE.
  return Count(send(s, buffer, static_cast<size_t>(length), MSG_NOSIGNAL));
}

int Receive(sock_handle s, void* buffer, int length) { return Count(recv(s, buffer, static_cast<size_t>(length), 0)); }

int SetNonBlocking(sock_handle s, int flag) {
  int value = flag;
  return ioctl(s, FIONBIO, &value) != 0 ? -1 : 0;
}

int SetOption(sock_handle s, Option option, int value) {
  return setsockopt(s, SOL_SOCKET, OptionName(option), &value, sizeof value) != 0 ? -1 : 0;
}

int GetOption(sock_handle s, Option option, int* value) {
  socklen_t len = sizeof *value;
  return getsockopt(s, SOL_SOCKET, OptionName(option), value, &len) != 0 ? -1 : 0;
}

int PendingError(sock_handle s) {
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return LastError();
  return sock_error_from_host(error);
}

int Wait(const sock_handle* sockets, int count, int events, int32_t timeout_ms, int* results) {
  // poll takes any descriptor number, unlike select's fixed-size sets.
  pollfd fds[SOCK_WAIT_SET_SIZE];
  short asked =
      static_cast<short>(((events & kReadable) != 0 ? POLLIN : 0) | ((events & kWritable) != 0 ? POLLOUT : 0));
  for (int i = 0; i < count; ++i) {
    fds[i] = pollfd{};
    fds[i].fd = sockets[i];
    fds[i].events = asked;
  }
  int r = poll(fds, static_cast<nfds_t>(count), timeout_ms);
  if (r < 0) return -1;
  for (int i = 0; i < count; ++i) {
    short got = fds[i].revents;
    results[i] = ((got & POLLIN) != 0 ? kReadable : 0) | ((got & POLLOUT) != 0 ? kWritable : 0) |
                 ((got & (POLLERR | POLLHUP)) != 0 ? kFailed : 0) | ((got & POLLNVAL) != 0 ? kInvalid : 0);
  }
  return r;
}

uint32_t DottedAddress(const char* text) { return inet_addr(text); }

const AddressAnswer* LookUpHost(const char* host) {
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

#endif  // !_WIN32
