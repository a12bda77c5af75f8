#include "pal/os_process.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pal/os_errno.h"
#include "pal/os_signal.h"
#include "pal/sock.h"
#include "platform/file_access.h"
#include "platform/process_control.h"
#include "platform/process_info.h"
#include "platform/windows_path.h"

namespace {

std::atomic<int32_t> g_group{0};

std::atomic<void*> g_ntdll{nullptr};
std::atomic<void*> g_kernel32{nullptr};
std::atomic<plat::GetProcessIdProc> g_get_process_id{nullptr};
std::atomic<plat::OpenThreadProc> g_open_thread{nullptr};
std::atomic<plat::QueryInformationProcessProc> g_query_information{nullptr};
std::atomic<plat::NtOpenThreadProc> g_nt_open_thread{nullptr};

constexpr int kMaxSignalled = 64;
constexpr size_t kMaxPathForContains = 260;

int32_t OwnId() { return static_cast<int32_t>(plat::CurrentProcessId()); }

int EmulatedSignalOf(int crt_signal) {
  switch (crt_signal) {
    case 2: return 2;
    case 4: return 4;
    case 8: return 8;
    case 11: return 11;
    case 15: return 15;
    case 21: return 3;
    case 22: return 6;
    default: return 0;
  }
}

int FaultExitCode(int crt_signal) { return EmulatedSignalOf(crt_signal) & 127; }

template <typename Proc>
Proc ProcOf(void* module, const char* name) {
  return reinterpret_cast<Proc>(plat::SystemModuleProc(module, name));
}

// Ids of the user's processes whose parent is `group` (up to 64): their
// count, at least one; -1 when the listing failed, or -1 with OS_ESRCH when
// the group has none.
int SignalTargets(int32_t group, int32_t* ids) {
  int count = os_list_processes(kMaxSignalled, ids, 0, group);
  if (count < 0) return -1;
  if (count == 0) {
    os_set_errno(OS_ESRCH);
    return -1;
  }
  return count;
}

// The process's executable path, at most max_length bytes.
bool ExecutablePath(int32_t pid, std::string* path, size_t max_length) {
  return plat::ProcessExecutablePath(pid, path, max_length);
}

// The system's processes, at least one; false with the error number set
// (OS_EPERM when they cannot be listed, OS_ENOMEM when the list is empty).
bool ListAllProcesses(std::vector<plat::ProcessEntry>* list) {
  if (!plat::ListProcesses(list)) {
    os_set_errno(OS_EPERM);
    return false;
  }
  if (list->empty()) {
    os_set_errno(OS_ENOMEM);
    return false;
  }
  return true;
}

// Opens a pid file; nullptr with the error number set when path is null or
// the file does not open.
FILE* OpenPidFile(const char* path, const char* mode) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return nullptr;
  }
  FILE* file = plat::OpenFileStream(plat::NativePath(std::string_view(path)).c_str(), mode);
  if (file == nullptr) os_set_errno(os_errno_from_host(errno));
  return file;
}

}  // namespace

int os_init() {
  plat::ForwardCrtSignals(os_crt_signal_handler, FaultExitCode);
  if (g_ntdll.load() == nullptr || g_kernel32.load() == nullptr) os_load_system_modules();
  if (g_get_process_id.load() == nullptr || g_open_thread.load() == nullptr) os_resolve_kernel32_procs();
  if (g_query_information.load() == nullptr || g_nt_open_thread.load() == nullptr) os_resolve_ntdll_procs();
  return sock_startup(2, 0);
}

int os_fini() {
  sock_cleanup();
  return 0;
}

void os_crt_signal_handler(int crt_signal) {
  int emulated = EmulatedSignalOf(crt_signal);
  if (emulated != 0) os_raise(emulated);
}

int os_load_system_modules() {
  if (g_ntdll.load() == nullptr) g_ntdll.store(plat::LoadSystemModule("ntdll.dll"));
  if (g_kernel32.load() == nullptr) g_kernel32.store(plat::LoadSystemModule("kernel32.dll"));
  return g_ntdll.load() != nullptr && g_kernel32.load() != nullptr ? 0 : -1;
}

int os_resolve_kernel32_procs() {
  void* module = g_kernel32.load();
  if (module == nullptr) return -1;
  if (g_get_process_id.load() == nullptr) {
    g_get_process_id.store(ProcOf<plat::GetProcessIdProc>(module, "GetProcessId"));
  }
  if (g_open_thread.load() == nullptr) g_open_thread.store(ProcOf<plat::OpenThreadProc>(module, "OpenThread"));
  return 0;
}

int os_resolve_ntdll_procs() {
  void* module = g_ntdll.load();
  if (module == nullptr) return -1;
  if (g_query_information.load() == nullptr) {
    g_query_information.store(ProcOf<plat::QueryInformationProcessProc>(module, "NtQueryInformationProcess"));
  }
  if (g_nt_open_thread.load() == nullptr) {
    g_nt_open_thread.store(ProcOf<plat::NtOpenThreadProc>(module, "NtOpenThread"));
  }
  return 0;
}

void* os_kernel32_proc(const char* name) {
  void* module = g_kernel32.load();
  return module == nullptr ? nullptr : plat::SystemModuleProc(module, name);
}

void* os_ntdll_proc(const char* name) {
  void* module = g_ntdll.load();
  return module == nullptr ? nullptr : plat::SystemModuleProc(module, name);
}

int32_t os_getpgrp() {
  int32_t group = g_group.load();
  if (group != 0) return group;
  int32_t own = OwnId();
  int32_t expected = 0;
  // Another thread may have stored a group meanwhile; that one stands.
  if (g_group.compare_exchange_strong(expected, own)) return own;
  return expected;
}

int os_setpgrp() {
  g_group.store(OwnId());
  return 0;
}

int os_setpgid(int32_t pid, int32_t group) {
  if (pid != OwnId()) {
    os_set_errno(OS_EOPNOTSUPP);
    return -1;
  }
  g_group.store(group);
  return 0;
}

int os_init_pgrp(int32_t pid) {
  if (pid != OwnId()) {
    os_set_errno(OS_EOPNOTSUPP);
    return -1;
  }
  int32_t expected = 0;
  g_group.compare_exchange_strong(expected, OwnId());
  return 0;
}

int os_setpgid_any(int32_t /*ignored*/, int32_t group) {
  g_group.store(group);
  return 0;
}

int32_t os_getppid() {
  std::vector<plat::ProcessEntry> list;
  if (!ListAllProcesses(&list)) return -1;
  const int32_t own = OwnId();
  for (const plat::ProcessEntry& e : list) {
    if (e.pid == own) return e.parent;
  }
  os_set_errno(OS_ESRCH);
  return -1;
}

int os_list_processes(int max, int32_t* ids, int32_t id_filter, int32_t parent_filter) {
  std::vector<plat::ProcessEntry> list;
  if (!ListAllProcesses(&list)) return -1;
  const int32_t own = OwnId();
  int count = 0;
  for (const plat::ProcessEntry& e : list) {
    if (count >= max || ids == nullptr) break;
    if (e.pid == own) continue;
    if (id_filter != 0 && e.pid != id_filter) continue;
    if (parent_filter != 0 && e.parent != parent_filter) continue;
    ids[count++] = e.pid;
  }
  return count;
}

int os_kill_one(int32_t pid, int signal) {
  // An id of 0 or below would address a whole group of the system's.
  if (pid <= 0) {
    os_set_errno(OS_ESRCH);
    return -1;
  }
  if (signal == 0) {
    plat::ProcessHandle probe = plat::OpenProcessHandle(pid);
    if (probe == plat::kNoProcessHandle) {
      os_set_errno(OS_ESRCH);
      return -1;
    }
    plat::CloseProcessHandle(probe);
    return 0;
  }
  if (pid == OwnId()) return os_raise(signal);
  if (signal == OS_SIGKILL) {
    plat::ProcessHandle handle = plat::OpenProcessHandle(pid);
    if (handle == plat::kNoProcessHandle) {
      os_set_errno(OS_EPERM);
      return -1;
    }
    bool ended = plat::SignalProcess(handle, plat::ProcessSignal::kTerminate);
    plat::CloseProcessHandle(handle);
    if (!ended) {
      os_set_errno(OS_EPERM);
      return -1;
    }
    return 0;
  }
  if (signal == 2 || signal == 3 || signal == 6 || signal == 15) {
    plat::ProcessHandle handle = plat::OpenProcessHandle(pid);
    if (handle != plat::kNoProcessHandle) {
      plat::SignalProcess(handle, plat::ProcessSignal::kInterrupt);
      plat::CloseProcessHandle(handle);
    }
    return 0;
  }
  return 0;
}

int os_kill(int32_t pid, int signal) {
  if (pid > 0) return os_kill_one(pid, signal);
  int32_t group;
  if (pid == 0 || pid == -1) {
    group = os_getpgrp();
  } else if (pid == INT32_MIN) {
    os_set_errno(OS_ESRCH);
    return -1;
  } else {
    group = -pid;
  }
  int32_t ids[kMaxSignalled];
  int count = SignalTargets(group, ids);
  if (count < 0) return -1;
  for (int i = 0; i < count; ++i) os_kill_one(ids[i], signal);
  return 0;
}

int os_killpg(int32_t group, int signal) {
  if (group == INT32_MIN) {
    os_set_errno(OS_ESRCH);
    return -1;
  }
  int32_t target = group < 0 ? -group : group;
  if (target == 0) target = os_getpgrp();
  int32_t ids[kMaxSignalled];
  int count = SignalTargets(target, ids);
  if (count < 0) return -1;
  for (int i = 0; i < count; ++i) {
    if (os_kill_one(ids[i], signal) != 0 && signal == 0) os_set_errno(OS_ESRCH);
  }
  return 0;
}

int32_t os_process_id_of_handle(os_handle handle) {
  if (plat::GetProcessIdProc get = g_get_process_id.load()) {
    uint32_t id = get(handle);
    return id == 0 ? -1 : static_cast<int32_t>(id);
  }
  if (plat::QueryInformationProcessProc query = g_query_information.load()) {
    plat::ProcessBasicInformation info{};
    uint32_t length = 0;
    if (query(handle, 0, &info, sizeof info, &length) != plat::kStatusSuccess) return -1;
    return info.unique_process_id == 0 ? -1 : static_cast<int32_t>(info.unique_process_id);
  }
  return -1;
}

os_handle os_open_thread(uint32_t access, int32_t inherit, uint32_t thread_id) {
  if (plat::OpenThreadProc open = g_open_thread.load()) return open(access, inherit, thread_id);
  if (plat::NtOpenThreadProc nt_open = g_nt_open_thread.load()) {
    plat::ObjectAttributes attributes{};
    attributes.length = sizeof attributes;
    attributes.attributes = static_cast<uint32_t>(inherit);
    plat::ClientId client{0, thread_id};
    plat::ProcessHandle handle = 0;
    if (nt_open(&handle, access, &attributes, &client) != plat::kStatusSuccess) return 0;
    return handle;
  }
  return 0;
}

int os_open_processes(int count, const int32_t* ids, os_handle* handles) {
  if (ids == nullptr || handles == nullptr) return 0;
  int opened = 0;
  for (int i = 0; i < count; ++i) {
    plat::ProcessHandle handle = plat::OpenProcessHandle(ids[i]);
    if (handle != plat::kNoProcessHandle) handles[opened++] = handle;
  }
  return opened;
}

void os_close_handles(int count, os_handle* handles) {
  if (handles == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (handles[i] != 0) {
      plat::CloseProcessHandle(handles[i]);
      handles[i] = 0;
    }
  }
}

int os_process_path(int32_t pid, char* buffer, size_t size) {
  std::string path;
  if (!ExecutablePath(pid, &path, 4096)) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  if (buffer == nullptr || path.size() + 1 > size) {
    os_set_errno(OS_ENOMEM);
    return -1;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 0;
}

int os_process_path_contains(int32_t pid, const char* text) {
  std::string path;
  if (!ExecutablePath(pid, &path, 4096)) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  if (path.size() > kMaxPathForContains) {
    os_set_errno(OS_ENOMEM);
    return -1;
  }
  if (text != nullptr && path.find(text) != std::string::npos) return 0;
  os_set_errno(0);
  return -1;
}

int os_write_pidfile(const char* path) {
  FILE* file = OpenPidFile(path, "w");
  if (file == nullptr) return -1;
  std::fprintf(file, "%d\n", static_cast<int>(OwnId()));
  std::fflush(file);
  std::fclose(file);
  return 0;
}

int32_t os_read_pidfile(const char* path) {
  FILE* file = OpenPidFile(path, "r");
  if (file == nullptr) return -1;
  int id = 0;
  int read = std::fscanf(file, "%d", &id);
  std::fclose(file);
  // 0 and negative ids name groups, not a process: they are no pid.
  if (read != 1 || id <= 0) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  return id;
}

int os_signal_pidfile(const char* path, const char* text, int signal, int32_t* id_out) {
  int32_t id = os_read_pidfile(path);
  if (id_out != nullptr) *id_out = id;
  if (id > 0 && os_process_path_contains(id, text) == 0) return os_kill(id, signal);
  os_set_errno(OS_EINVAL);
  return -1;
}

int os_stop_process_by_pidfile(const char* path, const char* text, int seconds) {
  int32_t id = os_read_pidfile(path);
  if (id <= 0) return 0;
  if (os_process_path_contains(id, text) != 0) return 0;
  if (os_kill(id, 3) != 0) return os_errno() == OS_ESRCH ? 0 : -1;
  return os_wait_process_exit(id, seconds);
}

int os_wait_process_exit(int32_t pid, int seconds) {
  if (pid <= 0) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int64_t timeout_ms = seconds > 0 ? static_cast<int64_t>(seconds) * 1000 : 0;
  switch (plat::WaitProcessExit(pid, timeout_ms)) {
    case 0: return 0;
    case 1: os_set_errno(OS_ETIMEDOUT); return -1;
    default: os_set_errno(OS_EINVAL); return -1;
  }
}

FILE* os_popen(const char* command, const char* mode) {
  FILE* stream = plat::OpenCommandStream(command, mode);
  if (stream == nullptr) os_set_errno(os_errno_from_host(errno));
  return stream;
}

int os_pclose(FILE* stream) {
  int rc = plat::CloseCommandStream(stream);
  if (rc == -1) os_set_errno(os_errno_from_host(errno));
  return rc;
}

int os_pipe(int fds[2]) {
  if (fds == nullptr) {
    os_set_errno(OS_EFAULT);
    return -1;
  }
  int rc = plat::MakePipe(&fds[0], &fds[1]);
  if (rc != 0) os_set_errno(os_errno_from_host(errno));
  return rc;
}
