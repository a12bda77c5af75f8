#include "platform/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {
namespace {

int PidfdOpen(int32_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool ParseId(const char* text, int32_t* out) {
  if (*text == '\0') return false;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value <= 0 || value > INT32_MAX) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// Reads a small /proc file into `out` (at most `max` bytes).
bool ReadSmallFile(const std::string& path, std::string* out, size_t max) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buffer[512];
  while (out->size() < max) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// The parent id from /proc/<pid>/stat: "pid (name) state ppid ...", where
// the name may hold blanks and parentheses.
bool ReadParent(int32_t pid, int32_t* parent) {
  std::string stat;
  if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", &stat, 4096)) return false;
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos || close_paren + 4 > stat.size()) return false;
  const char* p = stat.c_str() + close_paren + 2;  // the state letter
  if (*p == '\0' || p[1] != ' ') return false;
  char* end = nullptr;
  long value = std::strtol(p + 2, &end, 10);
  if (end == p + 2 || value < 0 || value > INT32_MAX) return false;
  *parent = static_cast<int32_t>(value);
  return true;
}

bool OwnedByCaller(const std::string& proc_dir) {
  struct stat st {};
  return stat(proc_dir.c_str(), &st) == 0 && st.st_uid == getuid();
}

// ---- C-library signals ----

struct CrtRoute {
  int crt;
  int host;
  bool fault;
};
constexpr CrtRoute kCrtRoutes[] = {
    {2, SIGINT, false}, {15, SIGTERM, false}, {21, SIGQUIT, false},
    {4, SIGILL, true},  {8, SIGFPE, true},    {22, SIGABRT, true},
};

std::atomic<void (*)(int)> g_forward{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
// By host signal. Lock-free atomics, so the handler may read them.
std::atomic<int> g_fault_exit[65];
int g_signal_pipe[2] = {-1, -1};
std::once_flag g_forwarder_once;
bool g_forwarder_ready = false;

extern "C" void HostSignalHandler(int host) {
  const CrtRoute* route = nullptr;
  for (const CrtRoute& r : kCrtRoutes) {
    if (r.host == host) route = &r;
  }
  if (route == nullptr) return;
  if (route->fault) {
    // Returning would run the faulting instruction again; only
    // async-signal-safe calls are allowed here.
    _exit(g_fault_exit[host].load() & 127);
  }
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(route->crt);
  ssize_t ignored = write(g_signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void ForwarderLoop() {
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = read(g_signal_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    void (*forward)(int) = g_forward.load();
    if (forward != nullptr) forward(byte);
  }
}

void StartForwarder() {
  if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
  // A full pipe drops a signal instead of blocking the handler.
  fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
  std::thread(ForwarderLoop).detach();
  g_forwarder_ready = true;
}

// ---- Stand-in system modules ----

char g_ntdll_module;
char g_kernel32_module;

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

uint32_t PLAT_SYSTEM_CALL StandInGetProcessId(ProcessHandle handle) {
  int32_t pid = ProcessIdOfHandle(handle);
  return pid > 0 ? static_cast<uint32_t>(pid) : 0;
}

ProcessHandle PLAT_SYSTEM_CALL StandInOpenThread(uint32_t /*access*/, int32_t /*inherit*/, uint32_t thread_id) {
  ProcessHandle handle = OpenThreadHandle(thread_id);
  return handle == kNoProcessHandle ? 0 : handle;
}

int32_t PLAT_SYSTEM_CALL StandInQueryInformationProcess(ProcessHandle handle, int32_t info_class, void* info,
                                                        uint32_t length, uint32_t* return_length) {
  if (info_class != 0 || info == nullptr) return kStatusInvalidParameter;
  if (length != sizeof(ProcessBasicInformation)) return kStatusInfoLengthMismatch;
  int32_t pid = ProcessIdOfHandle(handle);
  if (pid <= 0) return kStatusInvalidParameter;
  ProcessBasicInformation record{};
  record.exit_status = 259;  // still active
  record.unique_process_id = static_cast<uint32_t>(pid);
  int32_t parent = 0;
  if (ReadParent(pid, &parent)) record.inherited_from_unique_process_id = static_cast<uint32_t>(parent);
  std::memcpy(info, &record, sizeof record);
  if (return_length != nullptr) *return_length = sizeof record;
  return kStatusSuccess;
}

int32_t PLAT_SYSTEM_CALL StandInNtOpenThread(ProcessHandle* handle, uint32_t /*access*/,
                                             const ObjectAttributes* attributes, const ClientId* client) {
  if (handle == nullptr || attributes == nullptr || client == nullptr ||
      attributes->length != sizeof(ObjectAttributes)) {
    return kStatusInvalidParameter;
  }
  ProcessHandle opened = OpenThreadHandle(client->unique_thread);
  if (opened == kNoProcessHandle) return kStatusInvalidCid;
  *handle = opened;
  return kStatusSuccess;
}

}  // namespace

uint32_t PlatformId() { return 2; }

uint32_t PageSize() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<uint32_t>(size) : 4096u;
}

ProcessHandle OpenProcessHandle(int32_t pid) {
  if (pid <= 0) return kNoProcessHandle;
  int fd = PidfdOpen(pid);
  return fd < 0 ? kNoProcessHandle : fd;
}

void CloseProcessHandle(ProcessHandle handle) {
  if (handle >= 0 && handle <= INT32_MAX) close(static_cast<int>(handle));
}

int32_t ProcessIdOfHandle(ProcessHandle handle) {
  if (handle < 0 || handle > INT32_MAX) return -1;
  std::string info;
  if (!ReadSmallFile("/proc/self/fdinfo/" + std::to_string(handle), &info, 4096)) return -1;
  size_t at = info.find("\nPid:");
  if (at == std::string::npos) return -1;
  const char* p = info.c_str() + at + 5;
  char* end = nullptr;
  long value = std::strtol(p, &end, 10);
  if (end == p || value <= 0 || value > INT32_MAX) return -1;
  return static_cast<int32_t>(value);
}

bool SignalProcess(ProcessHandle handle, ProcessSignal signal) {
  if (handle < 0 || handle > INT32_MAX) return false;
  int host = signal == ProcessSignal::kTerminate ? SIGKILL : SIGINT;
  return syscall(SYS_pidfd_send_signal, static_cast<int>(handle), host, nullptr, 0) == 0;
}

int WaitProcessExit(int32_t pid, int64_t timeout_ms) {
  if (pid <= 0) return -1;
  int fd = PidfdOpen(pid);
  if (fd < 0) return errno == ESRCH ? 0 : -1;
  // A pidfd becomes readable when its process ends.
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  int64_t left = timeout_ms < 0 ? 0 : timeout_ms;
  int result = 1;
  for (;;) {
    int step = static_cast<int>(std::min<int64_t>(left, 60000));
    struct timespec before {};
    clock_gettime(CLOCK_MONOTONIC, &before);
    int rc = poll(&p, 1, step);
    if (rc > 0) {
      result = 0;
      break;
    }
    if (rc < 0 && errno != EINTR) {
      result = -1;
      break;
    }
    struct timespec after {};
    clock_gettime(CLOCK_MONOTONIC, &after);
    int64_t spent = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
    left -= std::max<int64_t>(spent, rc == 0 ? step : 0);
    if (left <= 0) break;
  }
  close(fd);
  return result;
}

ProcessHandle OpenThreadHandle(uint32_t tid) {
  if (tid == 0 || tid > static_cast<uint32_t>(INT32_MAX)) return kNoProcessHandle;
  std::string dir = "/proc/" + std::to_string(tid);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kNoProcessHandle;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
    close(fd);
    return kNoProcessHandle;
  }
  return fd;
}

bool ListProcesses(std::vector<ProcessEntry>* out) {
  if (out == nullptr) return false;
  out->clear();
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  std::vector<int32_t> pids;
  while (dirent* entry = readdir(proc)) {
    int32_t pid = 0;
    if (ParseId(entry->d_name, &pid)) pids.push_back(pid);
  }
  closedir(proc);
  std::sort(pids.begin(), pids.end());
  for (int32_t pid : pids) {
    if (!OwnedByCaller("/proc/" + std::to_string(pid))) continue;
    int32_t parent = 0;
    // A process that ended during the walk is left out.
    if (ReadParent(pid, &parent)) out->push_back(ProcessEntry{pid, parent});
  }
  return true;
}

bool ProcessExecutablePath(int32_t pid, std::string* out, size_t max_length) {
  if (pid <= 0 || out == nullptr) return false;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buffer(max_length + 1, '\0');
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) > max_length) return false;
  buffer.resize(static_cast<size_t>(n));
  *out = std::move(buffer);
  return true;
}

bool ForwardCrtSignals(void (*forward)(int crt_signal), int (*fault_exit_code)(int crt_signal)) {
  std::call_once(g_forwarder_once, StartForwarder);
  if (!g_forwarder_ready) return false;
  for (const CrtRoute& r : kCrtRoutes) {
    if (r.fault) g_fault_exit[r.host].store(fault_exit_code != nullptr ? fault_exit_code(r.crt) : r.crt);
  }
  g_forward.store(forward);
  bool ok = true;
  for (const CrtRoute& r : kCrtRoutes) {
    struct sigaction action {};
    action.sa_handler = HostSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(r.host, &action, nullptr) != 0) ok = false;
  }
  return ok;
}

void* LoadSystemModule(const char* name) {
  if (name == nullptr) return nullptr;
  if (SameNameIgnoringCase(name, "ntdll.dll")) return &g_ntdll_module;
  if (SameNameIgnoringCase(name, "kernel32.dll")) return &g_kernel32_module;
  return nullptr;
}

void* SystemModuleProc(void* module, const char* name) {
  if (name == nullptr) return nullptr;
  if (module == &g_kernel32_module) {
    if (std::strcmp(name, "GetProcessId") == 0) {
      return reinterpret_cast<void*>(static_cast<GetProcessIdProc>(StandInGetProcessId));
    }
    if (std::strcmp(name, "OpenThread") == 0) {
      return reinterpret_cast<void*>(static_cast<OpenThreadProc>(StandInOpenThread));
    }
  } else if (module == &g_ntdll_module) {
    if (std::strcmp(name, "NtQueryInformationProcess") == 0) {
      return reinterpret_cast<void*>(static_cast<QueryInformationProcessProc>(StandInQueryInformationProcess));
    }
    if (std::strcmp(name, "NtOpenThread") == 0) {
      return reinterpret_cast<void*>(static_cast<NtOpenThreadProc>(StandInNtOpenThread));
    }
  }
  return nullptr;
}

FILE* OpenCommandStream(const char* command, const char* mode) {
  if (command == nullptr || mode == nullptr) return nullptr;
  return popen(command, mode);
}

int CloseCommandStream(FILE* stream) { return stream == nullptr ? -1 : pclose(stream); }

int MakePipe(int* read_end, int* write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  *read_end = fds[0];
  *write_end = fds[1];
  return 0;
}

}  // namespace plat
