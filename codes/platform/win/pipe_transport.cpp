#include "platform/pipe_transport.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win/user_identity.h"

namespace plat {
namespace {

constexpr char kPipeNamespace[] = "\\\\.\\pipe";
constexpr char kPipePrefix[] = "\\\\.\\pipe\\kemb_base_pipe";
// The system's limit for a whole pipe name, in UTF-16 units.
constexpr std::size_t kMaxPipeNameUnits = 256;
constexpr DWORD kPipeBufferBytes = 1310720;
// How long a client waits for an instance to come free when every one is taken, before it
// reports the pipe busy; the caller retries at its own pace within its own time-out.
constexpr DWORD kBusyWaitMs = 100;
// Frames up to this size are copied into one buffer and written with one call, so that the
// reader wakes once; larger ones go as two writes.
constexpr std::size_t kCoalesceBytes = 262144;

int Win32ToPipeError(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return kPipeOk;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kPipeErrorNotFound;
    case ERROR_ACCESS_DENIED: return kPipeErrorAccessDenied;
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:  // the server disconnected this instance
    case ERROR_NO_DATA:             // the other end is being closed
      return kPipeErrorBroken;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return kPipeErrorInvalidName;
    case ERROR_PIPE_BUSY:
    case ERROR_SEM_TIMEOUT:  // WaitNamedPipeW found no free instance in time
      return kPipeErrorBusy;
    case ERROR_MORE_DATA: return kPipeErrorMoreData;
    case ERROR_OPERATION_ABORTED: return kPipeErrorStopped;
    case ERROR_TIMEOUT: return kPipeErrorTimeout;
    default: return kPipeErrorGeneric;
  }
}

HANDLE Win(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle.value()); }

NativeHandle HandleOf(HANDLE handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? NativeHandle()
                                                             : NativeHandle(reinterpret_cast<intptr_t>(handle));
}

int WidePipeName(const std::string& name, std::wstring* wide) {
  std::string path;
  int rc = PipeSocketPath(name, &path);
  if (rc != kPipeOk) return rc;
  const int units =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (units <= 0) return kPipeErrorInvalidName;
  wide->assign(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide->data(), units);
  return kPipeOk;
}

// One direction's overlapped state: the OVERLAPPED and the manual-reset event its completion sets.
struct IoSlot {
  OVERLAPPED overlapped{};
  HANDLE event = nullptr;
};

// The state of one connected pipe end, owned through PipeConnection's handle.
struct PipeIo {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // Covers `pipe` and `shut`: an operation is started under it, so that Shutdown never closes
  // the handle between another thread's check and its ReadFile or WriteFile.
  std::mutex mutex;
  bool shut = false;
  bool server_end = false;
  IoSlot read;
  IoSlot write;
  std::vector<char> frame;  // the writer's buffer for a coalesced frame

  ~PipeIo() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    if (read.event != nullptr) CloseHandle(read.event);
    if (write.event != nullptr) CloseHandle(write.event);
  }
};

PipeIo* IoOf(NativeHandle handle) { return reinterpret_cast<PipeIo*>(handle.value()); }

// Wraps a connected pipe handle (taking it over even on failure). Null when the events could
// not be made.
PipeIo* MakePipeIo(HANDLE pipe, bool server_end) {
  PipeIo* io = new PipeIo;
  io->pipe = pipe;
  io->server_end = server_end;
  io->read.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  io->write.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (io->read.event == nullptr || io->write.event == nullptr) {
    delete io;
    return nullptr;
  }
  return io;
}

// Runs one overlapped ReadFile or WriteFile to its end, waiting for it together with `stop`.
// A stop cancels the operation and waits for the cancel, so that the buffer and the
// OVERLAPPED are free again when this returns. *moved gets the bytes transferred, also for
// kPipeErrorMoreData. An operation that completed although the stop came first counts as done.
int RunIo(PipeIo& io, IoSlot& slot, bool write, void* buffer, DWORD size, HANDLE stop, DWORD* moved) {
  *moved = 0;
  HANDLE pipe;
  DWORD err;
  {
    std::lock_guard<std::mutex> lock(io.mutex);
    if (io.shut) return kPipeErrorBroken;
    pipe = io.pipe;
    slot.overlapped = OVERLAPPED{};
    slot.overlapped.hEvent = slot.event;
    const BOOL done = write ? WriteFile(pipe, buffer, size, nullptr, &slot.overlapped)
                            : ReadFile(pipe, buffer, size, nullptr, &slot.overlapped);
    err = done ? ERROR_SUCCESS : GetLastError();
  }
  // Anything but these three means the operation never started.
  if (err != ERROR_SUCCESS && err != ERROR_IO_PENDING && err != ERROR_MORE_DATA) return Win32ToPipeError(err);
  HANDLE waits[2] = {slot.event, stop};
  // The completion comes first in the list: a finished operation wins over the stop.
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (woke != WAIT_OBJECT_0) {
    {
      std::lock_guard<std::mutex> lock(io.mutex);
      if (!io.shut) CancelIoEx(pipe, &slot.overlapped);
    }
    WaitForSingleObject(slot.event, INFINITE);
  }
  // With an event in the OVERLAPPED and no wait asked for, the handle is not used here (it may
  // have been closed by Shutdown meanwhile).
  err = GetOverlappedResult(pipe, &slot.overlapped, moved, FALSE) ? ERROR_SUCCESS : GetLastError();
  if (err == ERROR_SUCCESS || err == ERROR_MORE_DATA) return Win32ToPipeError(err);
  std::lock_guard<std::mutex> lock(io.mutex);
  if (io.shut) return kPipeErrorBroken;
  if (err == ERROR_OPERATION_ABORTED) return woke == WAIT_OBJECT_0 + 1 ? kPipeErrorStopped : kPipeErrorGeneric;
  return Win32ToPipeError(err);
}

DWORD ClampToDword(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD)); }

int CreateInstance(const std::wstring& name, PipeFraming framing, bool first, win::UserOnlySecurity& security,
                   HANDLE* out) {
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD type = framing == PipeFraming::kMessage ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE
                                                      : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
  HANDLE pipe =
      CreateNamedPipeW(name.c_str(), open_mode, type | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
                       kPipeBufferBytes, kPipeBufferBytes, 0, security.attributes());
  if (pipe == INVALID_HANDLE_VALUE) return Win32ToPipeError(GetLastError());
  *out = pipe;
  return kPipeOk;
}

// A server's state, owned through PipeListener's handle: the instance that waits for the next
// client, and what is needed to make the one after it.
struct ListenerState {
  std::wstring name;
  win::UserOnlySecurity security;
  HANDLE instance = INVALID_HANDLE_VALUE;
  HANDLE connect_event = nullptr;

  ~ListenerState() {
    if (instance != INVALID_HANDLE_VALUE) {
      // A client connected but not accepted is dropped.
      DisconnectNamedPipe(instance);
      CloseHandle(instance);
    }
    if (connect_event != nullptr) CloseHandle(connect_event);
  }
};

ListenerState* StateOf(NativeHandle handle) { return reinterpret_cast<ListenerState*>(handle.value()); }

DWORD WaitLeft(std::uint32_t timeout_ms, ULONGLONG start) {
  if (timeout_ms == kPipeInfinite) return INFINITE;
  const ULONGLONG spent = GetTickCount64() - start;
  return spent >= timeout_ms ? 0 : static_cast<DWORD>(timeout_ms - spent);
}

}  // namespace

int PipeDirectory(std::string* dir) {
  // The system's pipe namespace; the pipe's own DACL keeps other users out.
  *dir = kPipeNamespace;
  return kPipeOk;
}

int PipeSocketPath(const std::string& name, std::string* path) {
  if (name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return kPipeErrorInvalidName;
  }
  std::string full = std::string(kPipePrefix) + name;
  const int units =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, full.data(), static_cast<int>(full.size()), nullptr, 0);
  if (units <= 0 || static_cast<std::size_t>(units) > kMaxPipeNameUnits) return kPipeErrorInvalidName;
  *path = std::move(full);
  return kPipeOk;
}

// ---- PipeStopEvent ----

PipeStopEvent::PipeStopEvent() : handle_(HandleOf(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

PipeStopEvent::~PipeStopEvent() {
  if (handle_.valid()) CloseHandle(Win(handle_));
}

void PipeStopEvent::Set() {
  if (handle_.valid()) SetEvent(Win(handle_));
}

bool PipeStopEvent::IsSet() const { return Wait(0) == kPipeOk; }

int PipeStopEvent::Wait(std::uint32_t ms) const {
  if (!handle_.valid()) return kPipeErrorGeneric;
  switch (WaitForSingleObject(Win(handle_), ms)) {
    case WAIT_OBJECT_0: return kPipeOk;
    case WAIT_TIMEOUT: return kPipeErrorTimeout;
    default: return Win32ToPipeError(GetLastError());
  }
}

// ---- PipeConnection ----

PipeConnection::~PipeConnection() { delete IoOf(handle_); }

int PipeConnection::Connect(const std::string& name, PipeFraming framing, std::unique_ptr<PipeConnection>* out) {
  std::wstring wide;
  int rc = WidePipeName(name, &wide);
  if (rc != kPipeOk) return rc;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    // Identification only: the server may learn who we are, not act as us.
    pipe = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD err = GetLastError();
    if (err != ERROR_PIPE_BUSY || attempt > 0) return Win32ToPipeError(err);
    if (!WaitNamedPipeW(wide.c_str(), kBusyWaitMs)) return Win32ToPipeError(GetLastError());
  }
  DWORD flags = 0;
  const bool message = framing == PipeFraming::kMessage;
  if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr) || ((flags & PIPE_TYPE_MESSAGE) != 0) != message) {
    // A server of the other framing.
    CloseHandle(pipe);
    return kPipeErrorBusy;
  }
  if (message) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
      rc = Win32ToPipeError(GetLastError());
      CloseHandle(pipe);
      return rc == kPipeOk ? kPipeErrorGeneric : rc;
    }
  }
  ULONG server_pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server_pid) || !win::ProcessOfCurrentUser(server_pid)) {
    CloseHandle(pipe);
    return kPipeErrorAccessDenied;
  }
  PipeIo* io = MakePipeIo(pipe, false);
  if (io == nullptr) return kPipeErrorGeneric;
  out->reset(new PipeConnection(NativeHandle(reinterpret_cast<intptr_t>(io)), framing));
  return kPipeOk;
}

int PipeConnection::ReadExact(void* buffer, std::size_t size, const PipeStopEvent& stop) {
  PipeIo& io = *IoOf(handle_);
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
    // Large remainders go straight to the caller's buffer; small ones fill the read-ahead
    // buffer, which may then hold the next frames too. A byte-mode read ends with what has
    // arrived.
    const bool direct = left >= kReadAheadBytes;
    if (!direct && !ahead_) ahead_.reset(new char[kReadAheadBytes]);
    DWORD n = 0;
    int rc = direct
                 ? RunIo(io, io.read, false, at, ClampToDword(left), Win(stop.handle_), &n)
                 : RunIo(io, io.read, false, ahead_.get(), static_cast<DWORD>(kReadAheadBytes), Win(stop.handle_), &n);
    if (rc != kPipeOk) return rc;
    if (direct) {
      at += n;
      left -= n;
    } else {
      ahead_begin_ = 0;
      ahead_end_ = n;
    }
  }
  return kPipeOk;
}

int PipeConnection::ReadMessage(void* buffer, std::size_t capacity, std::size_t* received, const PipeStopEvent& stop) {
  PipeIo& io = *IoOf(handle_);
  DWORD n = 0;
  int rc = RunIo(io, io.read, false, buffer, ClampToDword(capacity), Win(stop.handle_), &n);
  if (rc == kPipeOk) {
    *received = n;
    return kPipeOk;
  }
  if (rc != kPipeErrorMoreData) return rc;
  // The rest of the long message stays in the pipe: read it away, so that the next read
  // starts at the next message.
  char scratch[4096];
  do {
    rc = RunIo(io, io.read, false, scratch, sizeof(scratch), Win(stop.handle_), &n);
  } while (rc == kPipeErrorMoreData);
  return rc == kPipeOk ? kPipeErrorMoreData : rc;
}

int PipeConnection::Write(const void* data, std::size_t size, const PipeStopEvent& stop) {
  PipeIo& io = *IoOf(handle_);
  // WriteFile wants a buffer even for an empty message.
  static const char kNothing = 0;
  char* at = size == 0 ? const_cast<char*>(&kNothing) : static_cast<char*>(const_cast<void*>(data));
  if (framing_ == PipeFraming::kMessage) {
    if (size > MAXDWORD) return kPipeErrorGeneric;
    DWORD n = 0;
    return RunIo(io, io.write, true, at, static_cast<DWORD>(size), Win(stop.handle_), &n);
  }
  std::size_t left = size;
  while (left > 0) {
    DWORD n = 0;
    int rc = RunIo(io, io.write, true, at, ClampToDword(left), Win(stop.handle_), &n);
    if (rc != kPipeOk) return rc;
    at += n;
    left -= n;
  }
  return kPipeOk;
}

int PipeConnection::WriteFrame(const void* head, std::size_t head_size, const void* data, std::size_t size,
                               const PipeStopEvent& stop) {
  // Pipes have no gather write: a frame of a usual size is copied into one buffer (kept for
  // the next frame) and written at once.
  if (head_size + size <= kCoalesceBytes) {
    std::vector<char>& frame = IoOf(handle_)->frame;
    frame.resize(head_size + size);
    if (head_size > 0) std::memcpy(frame.data(), head, head_size);
    if (size > 0) std::memcpy(frame.data() + head_size, data, size);
    return Write(frame.data(), frame.size(), stop);
  }
  int rc = Write(head, head_size, stop);
  return rc == kPipeOk ? Write(data, size, stop) : rc;
}

void PipeConnection::Shutdown() {
  PipeIo& io = *IoOf(handle_);
  std::lock_guard<std::mutex> lock(io.mutex);
  if (io.shut) return;
  io.shut = true;
  // A pipe has no half-close: the handle goes now, so that the peer sees the end. Operations
  // of other threads are cancelled and report kPipeErrorBroken.
  CancelIoEx(io.pipe, nullptr);
  // A server end disconnects its client first: otherwise the instance, and with it the name,
  // lives on until the client closes its handle too, and the server's next first instance
  // (FILE_FLAG_FIRST_PIPE_INSTANCE) would be refused meanwhile.
  if (io.server_end) DisconnectNamedPipe(io.pipe);
  CloseHandle(io.pipe);
  io.pipe = INVALID_HANDLE_VALUE;
}

// ---- PipeListener ----

PipeListener::~PipeListener() { delete StateOf(handle_); }

int PipeListener::Create(const std::string& name, PipeFraming framing, std::unique_ptr<PipeListener>* out) {
  std::string path;
  int rc = PipeSocketPath(name, &path);
  if (rc != kPipeOk) return rc;
  std::unique_ptr<ListenerState> state(new ListenerState);
  rc = WidePipeName(name, &state->name);
  if (rc != kPipeOk) return rc;
  if (!state->security.Init(L"GA")) return kPipeErrorGeneric;
  state->connect_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state->connect_event == nullptr) return kPipeErrorGeneric;
  // The first instance must be the first of its name: a pipe that another process made
  // already (ERROR_ACCESS_DENIED) is not joined.
  rc = CreateInstance(state->name, framing, true, state->security, &state->instance);
  if (rc != kPipeOk) return rc;
  out->reset(new PipeListener(NativeHandle(reinterpret_cast<intptr_t>(state.release())), framing, path, 0, 0));
  return kPipeOk;
}

int PipeListener::Accept(std::uint32_t timeout_ms, const PipeStopEvent& stop, std::unique_ptr<PipeConnection>* out) {
  ListenerState& state = *StateOf(handle_);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (state.instance == INVALID_HANDLE_VALUE) {
      // The last accepted connection still holds the name, or it is gone and this is a new
      // first instance of it; either way the DACL is ours.
      int rc = CreateInstance(state.name, framing_, false, state.security, &state.instance);
      if (rc != kPipeOk) return rc;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = state.connect_event;
    DWORD err = ConnectNamedPipe(state.instance, &overlapped) ? ERROR_SUCCESS : GetLastError();
    if (err == ERROR_IO_PENDING) {
      HANDLE waits[2] = {state.connect_event, Win(stop.handle_)};
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, WaitLeft(timeout_ms, start));
      DWORD ignored = 0;
      if (woke != WAIT_OBJECT_0) {
        CancelIoEx(state.instance, &overlapped);
        WaitForSingleObject(state.connect_event, INFINITE);
        // A client that connected as the wait ended stays connected: the next Accept takes it.
        GetOverlappedResult(state.instance, &overlapped, &ignored, FALSE);
        if (woke == WAIT_TIMEOUT) return kPipeErrorTimeout;
        if (woke == WAIT_OBJECT_0 + 1) return kPipeErrorStopped;
        return kPipeErrorGeneric;
      }
      err = GetOverlappedResult(state.instance, &overlapped, &ignored, FALSE) ? ERROR_SUCCESS : GetLastError();
    }
    if (err == ERROR_PIPE_CONNECTED) err = ERROR_SUCCESS;  // connected before we asked
    ULONG client_pid = 0;
    if (err == ERROR_SUCCESS &&
        (!GetNamedPipeClientProcessId(state.instance, &client_pid) || !win::ProcessOfCurrentUser(client_pid))) {
      err = ERROR_ACCESS_DENIED;
    }
    if (err == ERROR_NO_DATA || err == ERROR_ACCESS_DENIED) {
      // A client that has already gone, or one of another user: drop it, and wait on.
      DisconnectNamedPipe(state.instance);
      if (timeout_ms != kPipeInfinite && WaitLeft(timeout_ms, start) == 0) return kPipeErrorTimeout;
      continue;
    }
    if (err != ERROR_SUCCESS) return Win32ToPipeError(err);
    HANDLE connected = state.instance;
    state.instance = INVALID_HANDLE_VALUE;
    PipeIo* io = MakePipeIo(connected, true);
    if (io == nullptr) return kPipeErrorGeneric;
    // The next client's instance, made while the accepted one still holds the name. Should it
    // fail, the next Accept tries again.
    CreateInstance(state.name, framing_, false, state.security, &state.instance);
    out->reset(new PipeConnection(NativeHandle(reinterpret_cast<intptr_t>(io)), framing_));
    return kPipeOk;
  }
}

}  // namespace plat
