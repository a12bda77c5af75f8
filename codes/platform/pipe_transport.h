// Local pipe transport: the named pipes "\\.\pipe\kemb_base_pipe<NAME>".
//
// On Windows a pipe is that named pipe, made with a DACL that grants the current user
// alone, and used with overlapped I/O. On POSIX it is a Unix-domain socket file
// "kemb_base_pipe<NAME>" in the per-user pipe folder (see PipeDirectory). Two framings:
//   - byte stream (PIPE_TYPE_BYTE, SOCK_STREAM): the caller frames packets itself
//     (length prefix);
//   - message mode (PIPE_TYPE_MESSAGE with PIPE_READMODE_MESSAGE, SOCK_SEQPACKET): each
//     write is one message, each read returns one whole message; boundaries are kept.
// Both ends of one pipe must use the same framing.
//
// Blocking calls take a PipeStopEvent: once it is set, a call that has to wait
// (for data, for room, for a client) returns kPipeErrorStopped at once, so a
// thread blocked in a read or a write can be ended. A call that can go on
// without waiting does not look at the event. No call raises SIGPIPE (every send uses MSG_NOSIGNAL).
// On Windows the handles hold the connection's overlapped state (its pipe HANDLE, one
// OVERLAPPED and event per direction) or the listener's, not a bare HANDLE.
//
// Results are Windows error numbers, as the callers expect them:
//   0 success, 2 no such pipe, 5 access refused (other user / unsafe folder),
//   109 the pipe broke (peer closed or reset), 123 invalid name,
//   234 a message longer than the space given, 995 stopped, 1460 time-out;
//   other failures give an errno-derived number (kPipeErrorGeneric).
//
// THREADS: a PipeConnection may be read by one thread while another writes to it;
// Shutdown may be called from any thread. A PipeListener is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_handle.h"

namespace plat {

constexpr int kPipeOk = 0;
constexpr int kPipeErrorNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr int kPipeErrorAccessDenied = 5;   // ERROR_ACCESS_DENIED
constexpr int kPipeErrorBroken = 109;       // ERROR_BROKEN_PIPE
constexpr int kPipeErrorInvalidName = 123;  // ERROR_INVALID_NAME
constexpr int kPipeErrorBusy = 231;         // ERROR_PIPE_BUSY
constexpr int kPipeErrorMoreData = 234;     // ERROR_MORE_DATA
constexpr int kPipeErrorStopped = 995;      // ERROR_OPERATION_ABORTED
constexpr int kPipeErrorTimeout = 1460;     // ERROR_TIMEOUT
constexpr int kPipeErrorGeneric = 31;       // ERROR_GEN_FAILURE

// Wait without limit.
constexpr std::uint32_t kPipeInfinite = 0xFFFFFFFFu;

enum class PipeFraming { kByteStream, kMessage };

// Windows: "\\.\pipe", the system's pipe namespace (the pipe's DACL does what the
// folder's mode does on POSIX); always kPipeOk.
// POSIX: the per-user pipe folder: $KEMB_PIPE_DIR when set and non-empty, else
// $XDG_RUNTIME_DIR, else "/tmp/kemb-<uid>". Created with mode 0700 when
// missing. Returns kPipeOk and the folder, or kPipeErrorAccessDenied when the
// folder is not a directory, is owned by another user or can be written by
// group or others (a socket there could be replaced by someone else).
int PipeDirectory(std::string* dir);

// The socket path for pipe `name` (UTF-8, no '/', no NUL, not empty):
// PipeDirectory() + "/kemb_base_pipe" + name. Returns kPipeErrorInvalidName for
// a bad name or a path too long for a socket address.
// Windows: "\\.\pipe\kemb_base_pipe" + name; a name with '\' or bad UTF-8, or a whole
// name longer than 256 UTF-16 units, is kPipeErrorInvalidName.
int PipeSocketPath(const std::string& name, std::string* path);

// A manual-reset event that the blocking calls below also watch. Once set it
// stays set. Set and IsSet may be called from any thread.
class PipeStopEvent {
 public:
  PipeStopEvent();
  ~PipeStopEvent();
  PipeStopEvent(const PipeStopEvent&) = delete;
  PipeStopEvent& operator=(const PipeStopEvent&) = delete;

  bool valid() const { return handle_.valid(); }
  void Set();
  bool IsSet() const;
  // Waits up to `ms` milliseconds for the event. Returns kPipeOk when it was
  // set, kPipeErrorTimeout when the time ran out, another code on failure.
  int Wait(std::uint32_t ms) const;

 private:
  friend class PipeConnection;
  friend class PipeListener;
  NativeHandle handle_;
};

// One connected pipe (either end).
class PipeConnection {
 public:
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Client side: one attempt to open pipe `name`. Checks that the server runs
  // as the same user (SO_PEERCRED; Windows: the token user of the server's process);
  // a server of another user is refused with kPipeErrorAccessDenied. No server:
  // kPipeErrorNotFound; a server of the other framing, or one whose backlog is full
  // (Windows: every instance taken): kPipeErrorBusy. Does not retry; on Windows a busy
  // pipe is waited for (WaitNamedPipeW) up to 100 ms, the caller's retry step, first.
  static int Connect(const std::string& name, PipeFraming framing, std::unique_ptr<PipeConnection>* out);

  // Byte stream: reads exactly `size` bytes. Returns kPipeOk, kPipeErrorBroken
  // when the peer closed before all arrived (the partial bytes are discarded by
  // the caller), kPipeErrorStopped, or another code. Reads ahead into a buffer
  // of its own of kReadAheadBytes, so small frames cost one system call for
  // several; one thread at a time may read.
  int ReadExact(void* buffer, std::size_t size, const PipeStopEvent& stop);
  static constexpr std::size_t kReadAheadBytes = 65536;

  // Message mode: reads one whole message into `buffer`. Returns kPipeOk with
  // *received set (0 for an empty message), kPipeErrorMoreData when the message
  // was longer than `capacity` (the message is consumed and dropped),
  // kPipeErrorBroken when the peer closed, kPipeErrorStopped, or another code.
  int ReadMessage(void* buffer, std::size_t capacity, std::size_t* received, const PipeStopEvent& stop);

  // Writes all `size` bytes (byte stream) or one message of `size` bytes
  // (message mode). Blocks while the peer is not reading. Returns kPipeOk,
  // kPipeErrorBroken, kPipeErrorStopped, or another code.
  int Write(const void* data, std::size_t size, const PipeStopEvent& stop);

  // Byte stream: writes `head` then `data` as one gather write (the peer sees
  // the same bytes as from two writes, with one wake-up). Same results as Write.
  int WriteFrame(const void* head, std::size_t head_size, const void* data, std::size_t size,
                 const PipeStopEvent& stop);

  // Ends both directions; a read or write blocked in another thread returns.
  // The descriptor stays open until the object is destroyed. Windows: a pipe has no
  // half-close, so the handle is closed here and later calls return kPipeErrorBroken. A
  // client end's server reads what was written, then kPipeErrorBroken; a server end
  // disconnects its client first (DisconnectNamedPipe: what the client has not read is
  // dropped), so that the name is free at once for the server's next first instance.
  void Shutdown();

  PipeFraming framing() const { return framing_; }

 private:
  friend class PipeListener;
  PipeConnection(NativeHandle handle, PipeFraming framing) : handle_(handle), framing_(framing) {}

  NativeHandle handle_;
  PipeFraming framing_;
  std::unique_ptr<char[]> ahead_;  // read-ahead buffer, made on the first read
  std::size_t ahead_begin_ = 0;
  std::size_t ahead_end_ = 0;
};

// Server side: the socket file of one pipe (Windows: the pipe instance that waits for the
// next client; the first is made with FILE_FLAG_FIRST_PIPE_INSTANCE, so a name that another
// server holds is refused with kPipeErrorAccessDenied instead of replaced, and each Accept
// makes the next instance before it hands the connected one over). The socket file exists while the
// listener exists; an existing socket file of the same name (left by a server
// that died, or another server's) is replaced. Destroying the listener removes
// its socket file unless another listener has replaced it, so clients that try
// while no listener exists find no pipe (kPipeErrorNotFound) and retry.
class PipeListener {
 public:
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  static int Create(const std::string& name, PipeFraming framing, std::unique_ptr<PipeListener>* out);

  // Waits up to `timeout_ms` (kPipeInfinite: no limit) for a client of the same
  // user (Windows: the token user of the client's process). Clients of another user are
  // closed at once and not counted; the wait goes on. Returns kPipeOk with the connection,
  // kPipeErrorTimeout,
  // kPipeErrorStopped, or another code.
  int Accept(std::uint32_t timeout_ms, const PipeStopEvent& stop, std::unique_ptr<PipeConnection>* out);

  const std::string& path() const { return path_; }

 private:
  PipeListener(NativeHandle handle, PipeFraming framing, std::string path, std::uint64_t dev, std::uint64_t ino)
      : handle_(handle), framing_(framing), path_(std::move(path)), dev_(dev), ino_(ino) {}

  NativeHandle handle_;
  PipeFraming framing_;
  std::string path_;
  // The identity of the pipe's file where the system has one (POSIX: the socket file's
  // device and inode), so that only our own file is removed.
  std::uint64_t dev_;
  std::uint64_t ino_;
};

}  // namespace plat
