#include "platform/process_control.h"

#include <fcntl.h>
#include <io.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/win/user_identity.h"
#include "platform/win/wide_names.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace plat {
namespace {

HANDLE Handle(ProcessHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool Usable(ProcessHandle handle) { return handle != kNoProcessHandle && handle != 0; }

// ---- C-runtime signals ----

struct CrtRoute {
  int crt;
  bool fault;
};
constexpr CrtRoute kCrtRoutes[] = {
    {SIGINT, false}, {SIGTERM, false}, {SIGBREAK, false}, {SIGILL, true}, {SIGFPE, true}, {SIGABRT, true},
};
static_assert(SIGINT == 2 && SIGILL == 4 && SIGFPE == 8 && SIGTERM == 15 && SIGBREAK == 21 && SIGABRT == 22,
              "the C runtime's signal numbers");

std::atomic<void (*)(int)> g_forward{nullptr};
std::atomic<int> g_fault_exit[23];

// Signals waiting for the forwarding thread: a fixed ring, so that queueing
// allocates nothing; a full ring drops the signal.
std::mutex g_queue_mutex;
std::condition_variable g_queue_ready;
int g_queue[32];
size_t g_queue_head = 0;
size_t g_queue_count = 0;
std::once_flag g_forwarder_once;
bool g_forwarder_ready = false;

void Queue(int crt) {
  {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    if (g_queue_count == sizeof g_queue / sizeof g_queue[0]) return;
    g_queue[(g_queue_head + g_queue_count) % (sizeof g_queue / sizeof g_queue[0])] = crt;
    ++g_queue_count;
  }
  g_queue_ready.notify_one();
}

void ForwarderLoop() {
  for (;;) {
    int crt = 0;
    {
      std::unique_lock<std::mutex> lock(g_queue_mutex);
      g_queue_ready.wait(lock, [] { return g_queue_count > 0; });
      crt = g_queue[g_queue_head];
      g_queue_head = (g_queue_head + 1) % (sizeof g_queue / sizeof g_queue[0]);
      --g_queue_count;
    }
    void (*forward)(int) = g_forward.load();
    if (forward != nullptr) forward(crt);
  }
}

void StartForwarder() {
  try {
    std::thread(ForwarderLoop).detach();
    g_forwarder_ready = true;
  } catch (...) {
    g_forwarder_ready = false;
  }
}

extern "C" void CrtSignalHandler(int crt) {
  const CrtRoute* route = nullptr;
  for (const CrtRoute& r : kCrtRoutes) {
    if (r.crt == crt) route = &r;
  }
  if (route == nullptr) return;
  if (route->fault) {
    // Returning would run the faulting instruction again.
    _exit(g_fault_exit[crt].load());
  }
  // The C runtime puts back the default action before it calls a handler.
  signal(crt, CrtSignalHandler);
  Queue(crt);
}

// The console's events arrive on a thread that the system starts for them.
BOOL WINAPI ConsoleEventHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: Queue(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: Queue(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT: Queue(SIGTERM); return TRUE;
    default: return FALSE;
  }
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

uint32_t PlatformId() {
  return 2;  // VER_PLATFORM_WIN32_NT: every Windows that runs the plugin
}

uint32_t PageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize > 0 ? info.dwPageSize : 4096u;
}

ProcessHandle OpenProcessHandle(int32_t pid) {
  if (pid <= 0) return kNoProcessHandle;
  HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  }
  return process == nullptr ? kNoProcessHandle : reinterpret_cast<ProcessHandle>(process);
}

void CloseProcessHandle(ProcessHandle handle) {
  if (Usable(handle)) CloseHandle(Handle(handle));
}

int32_t ProcessIdOfHandle(ProcessHandle handle) {
  if (!Usable(handle)) return -1;
  const DWORD pid = GetProcessId(Handle(handle));
  return pid == 0 || pid > static_cast<DWORD>(INT32_MAX) ? -1 : static_cast<int32_t>(pid);
}

bool SignalProcess(ProcessHandle handle, ProcessSignal signal) {
  if (!Usable(handle)) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(Handle(handle), &code) || code != STILL_ACTIVE) return false;
  if (signal == ProcessSignal::kTerminate) return TerminateProcess(Handle(handle), kTerminatedExitCode) != 0;
  const DWORD pid = GetProcessId(Handle(handle));
  if (pid == 0) return false;
  // Ctrl+C reaches only the whole console (group 0); another process gets
  // the console's break event for its process group, which a process
  // started with a new group of its own receives.
  if (pid == GetCurrentProcessId()) return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
  return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid) != 0;
}

int WaitProcessExit(int32_t pid, int64_t timeout_ms) {
  if (pid <= 0) return -1;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : -1;
  int64_t left = timeout_ms < 0 ? 0 : timeout_ms;
  int result = 1;
  for (;;) {
    const DWORD step = static_cast<DWORD>(std::min<int64_t>(left, 60000));
    const DWORD rc = WaitForSingleObject(process, step);
    if (rc == WAIT_OBJECT_0) {
      result = 0;
      break;
    }
    if (rc != WAIT_TIMEOUT) {
      result = -1;
      break;
    }
    left -= step;
    if (left <= 0) break;
  }
  CloseHandle(process);
  return result;
}

ProcessHandle OpenThreadHandle(uint32_t tid) {
  if (tid == 0) return kNoProcessHandle;
  HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, tid);
  return thread == nullptr ? kNoProcessHandle : reinterpret_cast<ProcessHandle>(thread);
}

bool ListProcesses(std::vector<ProcessEntry>* out) {
  if (out == nullptr) return false;
  out->clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == 0 || entry.th32ProcessID > static_cast<DWORD>(INT32_MAX)) continue;
    // A process that cannot be opened for a query, or that ended during
    // the walk, is left out with the other users' processes.
    if (!win::ProcessOfCurrentUser(entry.th32ProcessID)) continue;
    out->push_back(
        ProcessEntry{static_cast<int32_t>(entry.th32ProcessID), static_cast<int32_t>(entry.th32ParentProcessID)});
  }
  CloseHandle(snapshot);
  std::sort(out->begin(), out->end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return true;
}

bool ProcessExecutablePath(int32_t pid, std::string* out, size_t max_length) {
  if (pid <= 0 || out == nullptr) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  std::wstring wide(32768, L'\0');
  DWORD length = static_cast<DWORD>(wide.size());
  const bool ok = QueryFullProcessImageNameW(process, 0, wide.data(), &length) != 0;
  CloseHandle(process);
  if (!ok || length == 0) return false;
  wide.resize(length);
  std::string path = win::NarrowName(wide);
  if (path.size() > max_length) return false;
  *out = std::move(path);
  return true;
}

bool ForwardCrtSignals(void (*forward)(int crt_signal), int (*fault_exit_code)(int crt_signal)) {
  std::call_once(g_forwarder_once, StartForwarder);
  if (!g_forwarder_ready) return false;
  for (const CrtRoute& r : kCrtRoutes) {
    if (r.fault) g_fault_exit[r.crt].store(fault_exit_code != nullptr ? fault_exit_code(r.crt) : r.crt);
  }
  g_forward.store(forward);
  bool ok = true;
  for (const CrtRoute& r : kCrtRoutes) {
    if (signal(r.crt, CrtSignalHandler) == SIG_ERR) ok = false;
  }
  // Handlers run last registered first: the console's Ctrl+C and Ctrl+Break
  // reach this one before the C runtime's, which then sees none of them.
  if (!SetConsoleCtrlHandler(ConsoleEventHandler, TRUE)) ok = false;
  return ok;
}

void* LoadSystemModule(const char* name) {
  if (name == nullptr) return nullptr;
  // Both modules are mapped into every process; their handles need no
  // release.
  if (SameNameIgnoringCase(name, "ntdll.dll")) return reinterpret_cast<void*>(GetModuleHandleW(L"ntdll.dll"));
  if (SameNameIgnoringCase(name, "kernel32.dll")) {
    return reinterpret_cast<void*>(GetModuleHandleW(L"kernel32.dll"));
  }
  return nullptr;
}

void* SystemModuleProc(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

FILE* OpenCommandStream(const char* command, const char* mode) {
  if (command == nullptr || mode == nullptr) return nullptr;
  return _wpopen(win::WideName(command).c_str(), win::WideName(mode).c_str());
}

int CloseCommandStream(FILE* stream) { return stream == nullptr ? -1 : _pclose(stream); }

int MakePipe(int* read_end, int* write_end) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  // Not inheritable, as the POSIX side's close-on-exec ends.
  if (!CreatePipe(&reader, &writer, nullptr, 0)) {
    errno = win::ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  const int in = _open_osfhandle(reinterpret_cast<intptr_t>(reader), _O_RDONLY | _O_BINARY);
  if (in < 0) {
    CloseHandle(reader);
    CloseHandle(writer);
    errno = EMFILE;
    return -1;
  }
  const int out = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_WRONLY | _O_BINARY);
  if (out < 0) {
    _close(in);
    CloseHandle(writer);
    errno = EMFILE;
    return -1;
  }
  *read_end = in;
  *write_end = out;
  return 0;
}

}  // namespace plat
