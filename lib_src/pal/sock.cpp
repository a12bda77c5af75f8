#include "pal/sock.h"

#include <cerrno>
#include <cstdlib>

#include "pal/os_time.h"
#include "pal/sock_native.h"

namespace {

thread_local int t_last_error = 0;

void RecordError(int wsa) { t_last_error = wsa; }
// Records the error of the system call that just failed.
void RecordNativeError() { t_last_error = sock_native::LastError(); }
// Keeps the error of the call that failed across later clean-up calls.
struct SavedError {
  int error = t_last_error;
  ~SavedError() { t_last_error = error; }
};

// Waits for `events` (sock_native::kReadable, kWritable) on s. >0 ready
// (*results filled with sock_native's result flags), 0 time-out, -1 failed.
int WaitFor(sock_handle s, int events, int32_t timeout_ms, int* results) {
  if (timeout_ms < -1) {
    RecordError(SOCK_EINVAL);
    return -1;
  }
  int got = 0;
  int r = sock_native::Wait(&s, 1, events, timeout_ms, &got);
  if (r < 0) {
    RecordNativeError();
    return -1;
  }
  if (r > 0 && (got & sock_native::kInvalid) != 0) {
    RecordError(SOCK_ENOTSOCK);
    return -1;
  }
  if (results != nullptr) *results = got;
  return r;
}

int SetIntOption(sock_handle s, sock_native::Option option, int value) {
  if (sock_native::SetOption(s, option, value) != 0) {
    RecordNativeError();
    return -1;
  }
  return 0;
}

int GetIntOption(sock_handle s, sock_native::Option option, int32_t* out) {
  if (out == nullptr) {
    RecordError(SOCK_EFAULT);
    return -1;
  }
  int value = 0;
  if (sock_native::GetOption(s, option, &value) != 0) {
    RecordNativeError();
    return -1;
  }
  *out = value;
  return 0;
}

// What one send or receive call that returned n comes to: the bytes moved, -3
// when the peer closed, 0 when the socket would block, -2 on another error
// (the error recorded in both last cases). Call it straight after the
// transfer, so that the error is still the transfer's.
int TransferResult(int n) {
  if (n > 0) return n;
  if (n == 0) return -3;
  RecordNativeError();
  return t_last_error == SOCK_EWOULDBLOCK ? 0 : -2;
}

// Parses `text`, finds its protocol and creates a socket for it, filling url
// and protocol; SOCK_INVALID when any of these fails.
sock_handle CreateForUrl(const char* text, sock_url* url, const sock_protocol** protocol) {
  if (sock_parse_url(url, text) != 0) return SOCK_INVALID;
  *protocol = sock_find_protocol(url->protocol);
  if (*protocol == nullptr) return SOCK_INVALID;
  return sock_create_by_protocol(url, *protocol);
}

// The decimal value of an option text, read as atoi would but saturating
// instead of overflowing.
long OptionNumber(const char* text) { return std::strtol(text, nullptr, 10); }

}  // namespace

int sock_last_error() { return t_last_error; }

int sock_error_from_host(int host_errno) {
  // The names under #ifdef are missing from Windows' C runtimes.
  switch (host_errno) {
    case 0: return 0;
    case EINTR: return SOCK_EINTR;
    case EBADF: return SOCK_EBADF;
    case EACCES: return SOCK_EACCES;
    case EFAULT: return SOCK_EFAULT;
    case EINVAL: return SOCK_EINVAL;
    case EMFILE:
    case ENFILE: return SOCK_EMFILE;
    case EAGAIN: return SOCK_EWOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return SOCK_EWOULDBLOCK;
#endif
    // A non-blocking connect that has begun reports would-block there.
    case EINPROGRESS: return SOCK_EWOULDBLOCK;
    case EALREADY: return SOCK_EALREADY;
    case ENOTSOCK: return SOCK_ENOTSOCK;
    case EDESTADDRREQ: return SOCK_EDESTADDRREQ;
    case EMSGSIZE: return SOCK_EMSGSIZE;
    case EPROTOTYPE: return SOCK_EPROTOTYPE;
    case ENOPROTOOPT: return SOCK_ENOPROTOOPT;
    case EPROTONOSUPPORT: return SOCK_EPROTONOSUPPORT;
#ifdef ESOCKTNOSUPPORT
    case ESOCKTNOSUPPORT: return SOCK_ESOCKTNOSUPPORT;
#endif
    case EOPNOTSUPP: return SOCK_EOPNOTSUPP;
#ifdef EPFNOSUPPORT
    case EPFNOSUPPORT: return SOCK_EPFNOSUPPORT;
#endif
    case EAFNOSUPPORT: return SOCK_EAFNOSUPPORT;
    case EADDRINUSE: return SOCK_EADDRINUSE;
    case EADDRNOTAVAIL: return SOCK_EADDRNOTAVAIL;
    case ENETDOWN: return SOCK_ENETDOWN;
    case ENETUNREACH: return SOCK_ENETUNREACH;
    case ENETRESET: return SOCK_ENETRESET;
    case ECONNABORTED: return SOCK_ECONNABORTED;
    case ECONNRESET: return SOCK_ECONNRESET;
    case ENOBUFS:
    case ENOMEM: return SOCK_ENOBUFS;
    case EISCONN: return SOCK_EISCONN;
    case ENOTCONN: return SOCK_ENOTCONN;
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
    case EPIPE: return SOCK_ESHUTDOWN;
#ifdef ETOOMANYREFS
    case ETOOMANYREFS: return SOCK_ETOOMANYREFS;
#endif
    case ETIMEDOUT: return SOCK_ETIMEDOUT;
    case ECONNREFUSED: return SOCK_ECONNREFUSED;
    case ELOOP: return SOCK_ELOOP;
    case ENAMETOOLONG: return SOCK_ENAMETOOLONG;
#ifdef EHOSTDOWN
    case EHOSTDOWN: return SOCK_EHOSTDOWN;
#endif
    case EHOSTUNREACH: return SOCK_EHOSTUNREACH;
    case ENOTEMPTY: return SOCK_ENOTEMPTY;
#ifdef EUSERS
    case EUSERS: return SOCK_EUSERS;
#endif
#ifdef EDQUOT
    case EDQUOT: return SOCK_EDQUOT;
#endif
#ifdef ESTALE
    case ESTALE: return SOCK_ESTALE;
#endif
#ifdef EREMOTE
    case EREMOTE: return SOCK_EREMOTE;
#endif
    default: return SOCK_EINVAL;
  }
}

int sock_startup(uint8_t a, uint8_t b) {
  int r = sock_native::Startup(static_cast<uint16_t>((b << 8) | a));
  if (r != 0) RecordError(r);
  return r;
}

int sock_cleanup() {
  if (sock_native::Cleanup() != 0) {
    RecordNativeError();
    return -1;
  }
  return 0;
}

sock_handle sock_create(int family, int type, int protocol) {
  sock_handle s = sock_native::Socket(family, type, protocol);
  if (s == SOCK_INVALID) RecordNativeError();
  return s;
}

sock_handle sock_create_tcp() { return sock_create(SOCK_AF_INET, sock_native::kStream, 0); }
sock_handle sock_create_udp() { return sock_create(SOCK_AF_INET, sock_native::kDatagram, 0); }
sock_handle sock_create_unix(int type) { return sock_create(SOCK_AF_UNIX, type, 0); }

sock_handle sock_create_by_protocol(const sock_url* url, const sock_protocol* protocol) {
  if (url == nullptr || protocol == nullptr) return SOCK_INVALID;
  switch (protocol->id) {
    case SOCK_PROTO_TCP:
    case SOCK_PROTO_THTTP: return sock_create_tcp();
    case SOCK_PROTO_UDP: return sock_create_udp();
    case SOCK_PROTO_UNIX: {
      int type = sock_native::kStream;
      const sock_url_option* option = sock_find_url_option(url, "type");
      if (option != nullptr) {
        const sock_type_name* named = sock_find_socket_type(option->value);
        if (named != nullptr) type = named->type;
      }
      return sock_create_unix(type);
    }
    default: return SOCK_INVALID;
  }
}

sock_handle sock_create_url(const char* text) {
  sock_url url;
  const sock_protocol* protocol = nullptr;
  return CreateForUrl(text, &url, &protocol);
}

sock_handle sock_open_url(const char* text, int32_t timeout_ms) {
  sock_url url;
  const sock_protocol* protocol = nullptr;
  sock_handle s = CreateForUrl(text, &url, &protocol);
  if (s == SOCK_INVALID) return SOCK_INVALID;
  sock_set_nonblock(s, 1);
  if (protocol->id == SOCK_PROTO_TCP || protocol->id == SOCK_PROTO_UDP) {
    sock_addr_in address;
    if (sock_resolve_address(url.address, &address) == 0 &&
        sock_connect_wait(s, &address, sizeof address, timeout_ms) == 0) {
      return s;
    }
  }
  SavedError keep;
  sock_close(s);
  return SOCK_INVALID;
}

sock_handle sock_listen_url(const char* text, int backlog) {
  sock_url url;
  const sock_protocol* protocol = nullptr;
  sock_handle s = CreateForUrl(text, &url, &protocol);
  if (s == SOCK_INVALID) return SOCK_INVALID;
  const sock_url_option* reuse = sock_find_url_option(&url, "reuse");
  if (reuse != nullptr) {
    long value = OptionNumber(reuse->value);
    if (value != 0) sock_set_reuse_addr(s, value > 0x7FFFFFFF || value < -0x7FFFFFFF ? 1 : static_cast<int>(value));
  }
  sock_addr_in address;
  bool ok = false;
  if (protocol->id == SOCK_PROTO_TCP || protocol->id == SOCK_PROTO_THTTP) {
    ok =
        sock_resolve_address(url.address, &address) == 0 && sock_bind_listen(s, &address, sizeof address, backlog) == 0;
  } else if (protocol->id == SOCK_PROTO_UDP) {
    ok = sock_resolve_address(url.address, &address) == 0 && sock_native::Bind(s, &address, sizeof address) == 0;
    if (!ok) RecordNativeError();
  }
  if (ok) return s;
  SavedError keep;
  sock_close(s);
  return SOCK_INVALID;
}

int sock_connect_start(sock_handle s, const void* address, int length) {
  if (address == nullptr || length <= 0) {
    RecordError(SOCK_EFAULT);
    return -1;
  }
  if (sock_native::Connect(s, address, length) == 0) return 0;
  int wsa = sock_native::LastError();
  RecordError(wsa);
  if (wsa == SOCK_EISCONN) return 0;
  if (wsa == SOCK_EWOULDBLOCK || wsa == SOCK_EALREADY) return 2;
  return -1;
}

int sock_check_connected(sock_handle s, int32_t timeout_ms) {
  int results = 0;
  int r = WaitFor(s, sock_native::kWritable, timeout_ms, &results);
  if (r < 0) return -1;
  if (r == 0) return 1;
  int error = sock_native::PendingError(s);
  if (error != 0 || (results & sock_native::kFailed) != 0) {
    RecordError(error != 0 ? error : SOCK_ECONNREFUSED);
    return -1;
  }
  return 0;
}

int sock_connect_wait(sock_handle s, const void* address, int length, int32_t timeout_ms) {
  int r = sock_connect_start(s, address, length);
  if (r != 2) return r;
  r = sock_check_connected(s, timeout_ms);
  if (r == 1) {
    RecordError(SOCK_ETIMEDOUT);
    return -1;
  }
  return r;
}

int sock_bind_listen(sock_handle s, const void* address, int length, int backlog) {
  if (address == nullptr || length <= 0) {
    RecordError(SOCK_EFAULT);
    return -1;
  }
  if (sock_native::Bind(s, address, length) != 0) {
    RecordNativeError();
    return -1;
  }
  if (sock_native::Listen(s, backlog) != 0) {
    RecordNativeError();
    return -1;
  }
  return 0;
}

sock_handle sock_accept_wait(sock_handle s, void* peer, int* length, int32_t timeout_ms) {
  if (WaitFor(s, sock_native::kReadable, timeout_ms, nullptr) <= 0) return SOCK_INVALID;
  sock_handle r = sock_native::Accept(s, peer, length);
  if (r == SOCK_INVALID) RecordNativeError();
  return r;
}

int sock_close(sock_handle s) {
  if (sock_native::Close(s) != 0) {
    RecordNativeError();
    return -1;
  }
  return 0;
}

int sock_recv_wait(sock_handle s, void* buffer, int length, int32_t timeout_ms) {
  if (timeout_ms != 0) {
    int r = WaitFor(s, sock_native::kReadable, timeout_ms, nullptr);
    if (r < 0) return sock_last_error() == SOCK_EINTR ? 0 : -1;
    if (r == 0) return 0;
  }
  if (buffer == nullptr || length < 0) {
    RecordError(SOCK_EFAULT);
    return -2;
  }
  int result = TransferResult(sock_native::Receive(s, buffer, length));
  if (result == 0 && timeout_ms != 0) os_usleep(100000);
  return result;
}

int sock_send_wait(sock_handle s, const void* buffer, int length, int32_t timeout_ms) {
  if (timeout_ms != 0) {
    int r = WaitFor(s, sock_native::kWritable, timeout_ms, nullptr);
    if (r < 0) return -1;
    if (r == 0) return 0;
  }
  if (buffer == nullptr || length < 0) {
    RecordError(SOCK_EFAULT);
    return -2;
  }
  int result = TransferResult(sock_native::Send(s, buffer, length));
  if (result == 0 && timeout_ms != 0) os_usleep(200000);
  return result;
}

int sock_send_all(sock_handle s, const void* buffer, int length, int32_t timeout_ms) {
  if (buffer == nullptr || length < 0) {
    RecordError(SOCK_EFAULT);
    return -2;
  }
  const char* data = static_cast<const char*>(buffer);
  if (timeout_ms == 0) return TransferResult(sock_native::Send(s, data, length));
  int32_t wait_ms = timeout_ms == -1 ? 500 : timeout_ms;
  int sent = 0;
  while (sent < length) {
    int r = WaitFor(s, sock_native::kWritable, wait_ms, nullptr);
    if (r < 0) return -1;
    if (r == 0 && timeout_ms != -1) return sent;
    int n = sock_native::Send(s, data + sent, length - sent);
    if (n < 0) {
      RecordNativeError();
      if (t_last_error != SOCK_EWOULDBLOCK) return -2;
      os_usleep(20000);
      continue;
    }
    if (n == 0) return sent > 0 ? sent : -3;
    sent += n;
  }
  return length;
}

int sock_recv_all(sock_handle s, void* buffer, int length, int32_t timeout_ms) {
  if (buffer == nullptr || length < 0) {
    RecordError(SOCK_EFAULT);
    return -1;
  }
  char* data = static_cast<char*>(buffer);
  int received = 0;
  while (received < length) {
    int r = WaitFor(s, sock_native::kReadable, timeout_ms, nullptr);
    if (r < 0) return sock_last_error() == SOCK_EINTR ? received : -1;
    if (r == 0) return received;
    int n = sock_native::Receive(s, data + received, length - received);
    if (n < 0) {
      RecordNativeError();
      if (t_last_error != SOCK_EWOULDBLOCK) return -1;
      os_sleep_us(100000);
      continue;
    }
    if (n == 0) return received > 0 ? received : -1;
    received += n;
  }
  return received;
}

int sock_set_nonblock(sock_handle s, int flag) {
  if (sock_native::SetNonBlocking(s, flag) != 0) {
    RecordNativeError();
    return -1;
  }
  return 0;
}

int sock_set_reuse_addr(sock_handle s, int value) { return SetIntOption(s, sock_native::Option::kReuseAddress, value); }
int sock_set_recv_buffer(sock_handle s, int bytes) {
  return SetIntOption(s, sock_native::Option::kReceiveBuffer, bytes);
}
int sock_set_send_buffer(sock_handle s, int bytes) { return SetIntOption(s, sock_native::Option::kSendBuffer, bytes); }
int sock_is_listening(sock_handle s, int32_t* out) { return GetIntOption(s, sock_native::Option::kListening, out); }
int sock_get_type(sock_handle s, int32_t* out) { return GetIntOption(s, sock_native::Option::kType, out); }

int sock_wait_readable(const sock_wait_set* set, int32_t timeout_ms, uint8_t* ready) {
  if (set == nullptr || set->count < 0 || set->count > SOCK_WAIT_SET_SIZE || timeout_ms < -1) {
    RecordError(SOCK_EINVAL);
    return -1;
  }
  int results[SOCK_WAIT_SET_SIZE];
  if (sock_native::Wait(set->sockets, set->count, sock_native::kReadable, timeout_ms, results) < 0) {
    RecordNativeError();
    return -1;
  }
  int readable = 0;
  for (int i = 0; i < set->count; ++i) {
    // An error or hang-up is readable too: the receive then reports it.
    bool is_ready = (results[i] & (sock_native::kReadable | sock_native::kFailed)) != 0;
    if (ready != nullptr) ready[i] = is_ready ? 1 : 0;
    if (is_ready) ++readable;
  }
  return readable;
}
