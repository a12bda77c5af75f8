// Processes, threads, the process list, C-library signals and system values
// for the base library's operating-system layer.
//
// A process handle keeps naming the process it was opened for, even after
// that process ends and its id is reused, so a signal through a handle never
// reaches another process (a pidfd on POSIX, a process handle on Windows).
// The process list holds only the calling user's processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

using ProcessHandle = intptr_t;
inline constexpr ProcessHandle kNoProcessHandle = -1;

// The platform id that the Windows version query would give: 2 (NT) on
// this machine, which has the extended calls (shared and waiting locks).
uint32_t PlatformId();

// The memory page size in bytes.
uint32_t PageSize();

// A handle of the process with id pid (> 0), or kNoProcessHandle when no
// such process exists or it cannot be opened. The caller closes it.
ProcessHandle OpenProcessHandle(int32_t pid);
void CloseProcessHandle(ProcessHandle handle);
// The process id of a handle from OpenProcessHandle, or -1.
int32_t ProcessIdOfHandle(ProcessHandle handle);

enum class ProcessSignal {
  kInterrupt,  // the console's Ctrl+C
  kTerminate,  // ends the process at once (on Windows with kTerminatedExitCode)
};
// The exit code of a process that kTerminate ended on Windows: 9, the number
// of the signal it stands for.
inline constexpr uint32_t kTerminatedExitCode = 9;
// Sends the signal to the handle's process. False when it cannot be sent
// (the process ended, or belongs to another user).
bool SignalProcess(ProcessHandle handle, ProcessSignal signal);

// Waits up to timeout_ms for the process to end, without keeping the
// thread busy. 0 when it ended (or no process has that id), 1 when it still
// runs after the time-out, -1 when it cannot be watched.
int WaitProcessExit(int32_t pid, int64_t timeout_ms);

// A handle of the thread with id tid (> 0) of any process of the user, or
// kNoProcessHandle. The caller closes it with CloseProcessHandle.
ProcessHandle OpenThreadHandle(uint32_t tid);

struct ProcessEntry {
  int32_t pid;
  int32_t parent;
};
// The calling user's processes in ascending id order. False when /proc
// cannot be read.
bool ListProcesses(std::vector<ProcessEntry>* out);

// The executable path of a process. False when it cannot be read or is
// longer than max_length bytes.
bool ProcessExecutablePath(int32_t pid, std::string* out, size_t max_length);

// The C runtime's signal numbers that the layer forwards: 2 interrupt,
// 4 illegal instruction, 8 floating-point fault, 15 termination,
// 21 break (Ctrl+Break; SIGQUIT here), 22 abort.
//
// Installs process-wide handlers for those signals. An interrupt,
// termination or break is handed to `forward` (with the C runtime's number)
// on a thread of the platform's, never inside the signal handler, so
// `forward` may lock, allocate and end the process. A fault signal (illegal
// instruction, floating-point fault, abort) cannot be resumed: the process
// ends at once with the exit code that `fault_exit_code` gives for it (asked
// for each fault signal while installing). Installing again replaces both
// functions. False when a handler cannot be installed.
bool ForwardCrtSignals(void (*forward)(int crt_signal), int (*fault_exit_code)(int crt_signal));

// The two system modules and the entry points the layer looks up by name
// (on POSIX, stand-ins for the four entry points below). Module names are compared without regard to case.
void* LoadSystemModule(const char* name);  // "ntdll.dll", "kernel32.dll"; else none
// The address of an entry point of a loaded module, or none.
void* SystemModuleProc(void* module, const char* name);

// The calling convention of the system's entry points: stdcall on 32-bit
// Windows, where a pointer of another convention would corrupt the stack.
#if defined(_WIN32)
#define PLAT_SYSTEM_CALL __stdcall
#else
#define PLAT_SYSTEM_CALL
#endif

// Records and signatures of the looked-up entry points (32-bit layouts).
struct ProcessBasicInformation {  // 24 bytes
  int32_t exit_status;
  uint32_t peb_base_address;
  uint32_t affinity_mask;
  int32_t base_priority;
  uint32_t unique_process_id;
  uint32_t inherited_from_unique_process_id;
};
struct ObjectAttributes {  // 24 bytes
  uint32_t length;
  uint32_t root_directory;
  uint32_t object_name;
  uint32_t attributes;
  uint32_t security_descriptor;
  uint32_t security_quality_of_service;
};
struct ClientId {
  uint32_t unique_process;
  uint32_t unique_thread;
};
inline constexpr int32_t kStatusSuccess = 0;
inline constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000Du);
inline constexpr int32_t kStatusInfoLengthMismatch = static_cast<int32_t>(0xC0000004u);
inline constexpr int32_t kStatusInvalidCid = static_cast<int32_t>(0xC000000Bu);

// "GetProcessId": the id of a process handle, 0 on failure.
using GetProcessIdProc = uint32_t(PLAT_SYSTEM_CALL*)(ProcessHandle handle);
// "OpenThread": a thread handle, 0 on failure.
using OpenThreadProc = ProcessHandle(PLAT_SYSTEM_CALL*)(uint32_t access, int32_t inherit, uint32_t thread_id);
// "NtQueryInformationProcess" with class 0 (basic information).
using QueryInformationProcessProc = int32_t(PLAT_SYSTEM_CALL*)(ProcessHandle handle, int32_t info_class, void* info,
                                                               uint32_t length, uint32_t* return_length);
// "NtOpenThread".
using NtOpenThreadProc = int32_t(PLAT_SYSTEM_CALL*)(ProcessHandle* handle, uint32_t access,
                                                    const ObjectAttributes* attributes, const ClientId* client);

// Shell commands and pipes of the C library.
FILE* OpenCommandStream(const char* command, const char* mode);  // none on failure
int CloseCommandStream(FILE* stream);                            // the command's status, or -1
// A pipe of the C library: its two file numbers, the end to read and the end
// to write. 0, or -1 with errno.
int MakePipe(int* read_end, int* write_end);

}  // namespace plat
