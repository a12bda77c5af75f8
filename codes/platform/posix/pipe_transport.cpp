#include "platform/pipe_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/posix/descriptor.h"

namespace plat {
namespace {

constexpr const char kSocketPrefix[] = "kemb_base_pipe";
// The buffer size the Windows pipe is created with; the kernel caps it.
constexpr int kSocketBufferBytes = 1310720;

int ErrnoToPipeError(int err) {
  switch (err) {
    case 0: return kPipeOk;
    case ENOENT:
    case ECONNREFUSED:  // a socket file without a server behind it
      return kPipeErrorNotFound;
    case EACCES:
    case EPERM: return kPipeErrorAccessDenied;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN: return kPipeErrorBroken;
    case EADDRINUSE:
    case EAGAIN:
    case EPROTOTYPE:  // the server uses the other framing
      return kPipeErrorBusy;
    case ENAMETOOLONG: return kPipeErrorInvalidName;
    default: return kPipeErrorGeneric;
  }
}

int SocketType(PipeFraming framing) { return framing == PipeFraming::kMessage ? SOCK_SEQPACKET : SOCK_STREAM; }

bool SameUserPeer(int fd) {
  struct ucred cred;
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
    return false;
  }
  return cred.uid == geteuid();
}

void SetBuffers(int fd) {
  int size = kSocketBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Milliseconds left of `timeout_ms` since `start_ms`, as a poll timeout.
int PollTimeoutLeft(std::uint32_t timeout_ms, std::int64_t start_ms, std::int64_t now_ms) {
  if (timeout_ms == kPipeInfinite) return -1;
  std::int64_t left = static_cast<std::int64_t>(timeout_ms) - (now_ms - start_ms);
  if (left < 0) left = 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

std::int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Checks an existing folder: a directory of ours that no one else can write.
int CheckFolder(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return ErrnoToPipeError(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    return kPipeErrorAccessDenied;
  }
  return kPipeOk;
}

}  // namespace

int PipeDirectory(std::string* dir) {
  const char* env = getenv("KEMB_PIPE_DIR");
  if (!env || !*env) env = getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (env && *env) {
    folder = env;
  } else {
    folder = "/tmp/kemb-" + std::to_string(geteuid());
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoToPipeError(errno);
  int rc = CheckFolder(folder);
  if (rc != kPipeOk) return rc;
  *dir = std::move(folder);
  return kPipeOk;
}

int PipeSocketPath(const std::string& name, std::string* path) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return kPipeErrorInvalidName;
  }
  std::string dir;
  int rc = PipeDirectory(&dir);
  if (rc != kPipeOk) return rc;
  std::string full = dir + "/" + kSocketPrefix + name;
  if (full.size() >= sizeof(sockaddr_un::sun_path)) return kPipeErrorInvalidName;
  *path = std::move(full);
  return kPipeOk;
}

// ---- PipeStopEvent ----

PipeStopEvent::PipeStopEvent() : handle_(HandleOfFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {}

PipeStopEvent::~PipeStopEvent() {
  if (handle_.valid()) close(Fd(handle_));
}

void PipeStopEvent::Set() {
  // The counter is never read back, so the descriptor stays readable: manual reset.
  std::uint64_t one = 1;
  ssize_t n = write(Fd(handle_), &one, sizeof(one));
  (void)n;
}

bool PipeStopEvent::IsSet() const { return Wait(0) == kPipeOk; }

int PipeStopEvent::Wait(std::uint32_t ms) const {
  if (!handle_.valid()) return kPipeErrorGeneric;
  const std::int64_t start = NowMs();
  for (;;) {
    struct pollfd pfd = {Fd(handle_), POLLIN, 0};
    int rc = poll(&pfd, 1, PollTimeoutLeft(ms, start, NowMs()));
    if (rc > 0) return kPipeOk;
    if (rc == 0) return kPipeErrorTimeout;
    if (errno != EINTR) return ErrnoToPipeError(errno);
  }
}

// ---- PipeConnection ----

PipeConnection::~PipeConnection() {
  if (handle_.valid()) close(Fd(handle_));
}

int PipeConnection::Connect(const std::string& name, PipeFraming framing, std::unique_ptr<PipeConnection>* out) {
  std::string path;
  int rc = PipeSocketPath(name, &path);
  if (rc != kPipeOk) return rc;
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return kPipeErrorInvalidName;
  // Non-blocking from the start: a server whose backlog is full gives EAGAIN
  // (busy) instead of holding the caller.
  int fd = socket(AF_UNIX, SocketType(framing) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ErrnoToPipeError(errno);
  SetBuffers(fd);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    int err = errno;
    close(fd);
    return ErrnoToPipeError(err);
  }
  if (!SameUserPeer(fd)) {
    close(fd);
    return kPipeErrorAccessDenied;
  }
  out->reset(new PipeConnection(HandleOfFd(fd), framing));
  return kPipeOk;
}

namespace {

// Waits until the socket is ready for `events` or the stop event is set.
int WaitReady(int fd, short events, int stop_fd) {
  for (;;) {
    struct pollfd pfd[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int rc = poll(pfd, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return ErrnoToPipeError(errno);
    }
    if (pfd[1].revents) return kPipeErrorStopped;
    if (pfd[0].revents & POLLNVAL) return kPipeErrorBroken;
    // Readiness, an error or a hang-up: the next read or write reports which.
    return kPipeOk;
  }
}

// After a failed socket call (errno set): kPipeOk when the call should be made again (it was
// interrupted, or the socket has become ready for `events`), else the code to return.
int RetryAfterFailure(int fd, short events, int stop_fd) {
  if (errno == EINTR) return kPipeOk;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return WaitReady(fd, events, stop_fd);
  return ErrnoToPipeError(errno);
}

}  // namespace

int PipeConnection::ReadExact(void* buffer, std::size_t size, const PipeStopEvent& stop) {
  char* at = static_cast<char*>(buffer);
  std::size_t left = size;
  while (left > 0) {
    if (ahead_begin_ < ahead_end_) {
      std::size_t take = std::min(left, ahead_end_ - ahead_begin_);
      std::memcpy(at, ahead_.get() + ahead_begin_, take);
      ahead_begin_ += take;
      at += take;
      left -= take;
      continue;
    }
    // Large remainders go straight to the caller's buffer; small ones fill the
    // read-ahead buffer, which may then hold the next frames too.
    const bool direct = left >= kReadAheadBytes;
    if (!direct && !ahead_) ahead_.reset(new char[kReadAheadBytes]);
    ssize_t n = direct ? recv(Fd(handle_), at, left, 0) : recv(Fd(handle_), ahead_.get(), kReadAheadBytes, 0);
    if (n > 0) {
      if (direct) {
        at += n;
        left -= static_cast<std::size_t>(n);
      } else {
        ahead_begin_ = 0;
        ahead_end_ = static_cast<std::size_t>(n);
      }
      continue;
    }
    if (n == 0) return kPipeErrorBroken;  // peer closed, possibly mid-frame
    int rc = RetryAfterFailure(Fd(handle_), POLLIN, Fd(stop.handle_));
    if (rc != kPipeOk) return rc;
  }
  return kPipeOk;
}

int PipeConnection::ReadMessage(void* buffer, std::size_t capacity, std::size_t* received, const PipeStopEvent& stop) {
  for (;;) {
    struct iovec iov = {buffer, capacity};
    struct msghdr msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = recvmsg(Fd(handle_), &msg, 0);
    if (n > 0) {
      if (msg.msg_flags & MSG_TRUNC) return kPipeErrorMoreData;
      *received = static_cast<std::size_t>(n);
      return kPipeOk;
    }
    if (n == 0) {
      // Zero bytes is either an empty message or the peer's close; a close
      // shows as a hang-up on the socket.
      struct pollfd pfd = {Fd(handle_), POLLRDHUP, 0};
      if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        return kPipeErrorBroken;
      }
      *received = 0;
      return kPipeOk;
    }
    int rc = RetryAfterFailure(Fd(handle_), POLLIN, Fd(stop.handle_));
    if (rc != kPipeOk) return rc;
  }
}

int PipeConnection::Write(const void* data, std::size_t size, const PipeStopEvent& stop) {
  const char* at = static_cast<const char*>(data);
  std::size_t left = size;
  const bool message = framing_ == PipeFraming::kMessage;
  while (left > 0 || (message && size == 0)) {
    ssize_t n = send(Fd(handle_), at, left, MSG_NOSIGNAL);
    if (n >= 0) {
      if (message) return kPipeOk;  // a message is sent whole or not at all
      at += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    int rc = RetryAfterFailure(Fd(handle_), POLLOUT, Fd(stop.handle_));
    if (rc != kPipeOk) return rc;
  }
  return kPipeOk;
}

int PipeConnection::WriteFrame(const void* head, std::size_t head_size, const void* data, std::size_t size,
                               const PipeStopEvent& stop) {
  struct iovec iov[2] = {{const_cast<void*>(head), head_size}, {const_cast<void*>(data), size}};
  int first = 0;
  std::size_t left = head_size + size;
  while (left > 0) {
    struct msghdr msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.msg_iov = iov + first;
    msg.msg_iovlen = static_cast<std::size_t>(2 - first);
    ssize_t n = sendmsg(Fd(handle_), &msg, MSG_NOSIGNAL);
    if (n >= 0) {
      std::size_t sent = static_cast<std::size_t>(n);
      left -= sent;
      while (first < 2 && sent >= iov[first].iov_len) {
        sent -= iov[first].iov_len;
        ++first;
      }
      if (first < 2) {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
        iov[first].iov_len -= sent;
      }
      continue;
    }
    int rc = RetryAfterFailure(Fd(handle_), POLLOUT, Fd(stop.handle_));
    if (rc != kPipeOk) return rc;
  }
  return kPipeOk;
}

void PipeConnection::Shutdown() { shutdown(Fd(handle_), SHUT_RDWR); }

// ---- PipeListener ----

PipeListener::~PipeListener() {
  // Remove the socket file only while it is still ours: a later server of the
  // same name may have replaced it.
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == dev_ &&
      static_cast<std::uint64_t>(st.st_ino) == ino_) {
    unlink(path_.c_str());
  }
  close(Fd(handle_));
}

int PipeListener::Create(const std::string& name, PipeFraming framing, std::unique_ptr<PipeListener>* out) {
  std::string path;
  int rc = PipeSocketPath(name, &path);
  if (rc != kPipeOk) return rc;
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return kPipeErrorInvalidName;

  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return kPipeErrorAccessDenied;
    // A socket file left by a server that died, or one that still waits: the
    // new server takes the name over (the folder is the user's own).
    unlink(path.c_str());
  }

  int fd = socket(AF_UNIX, SocketType(framing) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ErrnoToPipeError(errno);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    int err = errno;
    close(fd);
    return ErrnoToPipeError(err);
  }
  chmod(path.c_str(), 0600);
  if (listen(fd, 16) != 0 || lstat(path.c_str(), &st) != 0) {
    int err = errno;
    unlink(path.c_str());
    close(fd);
    return ErrnoToPipeError(err);
  }
  out->reset(new PipeListener(HandleOfFd(fd), framing, path, static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)));
  return kPipeOk;
}

int PipeListener::Accept(std::uint32_t timeout_ms, const PipeStopEvent& stop, std::unique_ptr<PipeConnection>* out) {
  const std::int64_t start = NowMs();
  for (;;) {
    struct pollfd pfd[2] = {{Fd(handle_), POLLIN, 0}, {Fd(stop.handle_), POLLIN, 0}};
    int rc = poll(pfd, 2, PollTimeoutLeft(timeout_ms, start, NowMs()));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return ErrnoToPipeError(errno);
    }
    if (pfd[1].revents) return kPipeErrorStopped;
    if (rc == 0) return kPipeErrorTimeout;
    int fd = accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
        continue;
      }
      return ErrnoToPipeError(errno);
    }
    if (!SameUserPeer(fd)) {
      close(fd);
      continue;
    }
    SetBuffers(fd);
    out->reset(new PipeConnection(HandleOfFd(fd), framing_));
    return kPipeOk;
  }
}

}  // namespace plat
