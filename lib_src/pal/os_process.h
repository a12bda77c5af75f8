// Processes of the base library's operating-system layer: start-up and
// shut-down of the layer, emulated process groups, signalling other
// processes, process handles, lists and paths, pid files and pipes.
//
// A process group is emulated: the group is a process id, and its members
// are that process's children. Signals to another process are the
// platform's: 9 ends it, 2, 3, 6 and 15 send it the console's Ctrl+C (an
// interrupt), others do nothing; a signal to the own process is raised in
// the emulated signal table (os_signal.h). A pid of 0 or below never
// reaches the system: os_kill and os_killpg with 0 or -1 signal the listed
// children one by one.
//
// Failures give -1 (or none) with the calling thread's error number set
// (os_errno.h). The group word and the looked-up entry points are shared
// by every thread (atomic words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pal/os_file.h"

// Installs the C library's handler for its signals 22, 8, 4, 2, 15 and 21,
// looks up the system modules and their entry points (each only when not
// yet done) and starts the socket layer (sock_startup(2, 0)), whose result
// it returns. Interrupt (2), termination (15) and break (21) reach
// os_crt_signal_handler on a thread of the layer's, never inside a signal
// handler; the fault signals 4, 8 and 22 cannot be resumed, and end the
// process at once with the exit code of the emulated signal's default
// action (4, 8 and 6).
int os_init();
// Stops the socket layer; 0.
int os_fini();
// Raises the emulated signal for a C-library signal number: 2 -> 2, 4 -> 4,
// 8 -> 8, 11 -> 11, 15 -> 15, 21 -> 3, 22 -> 6; other numbers do nothing.
void os_crt_signal_handler(int crt_signal);

// Loads "ntdll.dll" and "kernel32.dll" when not yet loaded; -1 when either
// is missing.
int os_load_system_modules();
// Look up "GetProcessId" and "OpenThread", or "NtQueryInformationProcess"
// and "NtOpenThread", when not yet done; -1 when the module is not loaded.
int os_resolve_kernel32_procs();
int os_resolve_ntdll_procs();
// An entry point of the loaded module, or none.
void* os_kernel32_proc(const char* name);
void* os_ntdll_proc(const char* name);

// The group: the stored group, or the own process id when none is stored
// (which is then stored).
int32_t os_getpgrp();
// The group becomes the own process id; 0.
int os_setpgrp();
// pid must be the own process id (else OS_EOPNOTSUPP); stores the group.
int os_setpgid(int32_t pid, int32_t group);
// pid must be the own process id (else OS_EOPNOTSUPP); stores the own id
// as the group when none is stored.
int os_init_pgrp(int32_t pid);
// Stores the group; 0.
int os_setpgid_any(int32_t ignored, int32_t group);

// The parent of the own process from the process list; -1 when the list
// cannot be taken (OS_EPERM), is empty (OS_ENOMEM) or lacks the own
// process (OS_ESRCH).
int32_t os_getppid();
// Keeps, up to max, the ids of the user's processes other than the own
// whose id is id_filter (when not 0) and whose parent is parent_filter
// (when not 0). The count, or -1 (OS_EPERM: no list; OS_ENOMEM: empty).
int os_list_processes(int max, int32_t* ids, int32_t id_filter, int32_t parent_filter);

// Signals one process (pid above 0, else OS_ESRCH). Signal 0 probes:
// 0 when the process exists, else OS_ESRCH. The own process: os_raise's
// result. Signal 9 ends the process (OS_EPERM when it cannot). 2, 3, 6
// and 15 send it Ctrl+C and give 0 whether it arrived or not; other
// signals do nothing and give 0.
int os_kill_one(int32_t pid, int signal);
// pid above 0: os_kill_one. 0 and -1: the children of the caller's group,
// below -1 those of the group -pid, each signalled with os_kill_one (up to
// 64); none gives OS_ESRCH. 0 when they were signalled.
int os_kill(int32_t pid, int signal);
// The children of the group (its magnitude; 0 for the caller's group),
// each signalled as os_kill does; a probe that finds one gone goes on
// (OS_ESRCH is left). None listed gives -1 with OS_ESRCH.
int os_killpg(int32_t group, int signal);

// The process id of a process handle, or -1.
int32_t os_process_id_of_handle(os_handle handle);
// A handle of a thread of the user's processes, or 0.
os_handle os_open_thread(uint32_t access, int32_t inherit, uint32_t thread_id);
// Opens each of count ids and stores the handles that opened one after
// another; the number opened. The caller closes them with os_close_handles.
int os_open_processes(int count, const int32_t* ids, os_handle* handles);
// Closes every handle that is not 0 and sets it to 0.
void os_close_handles(int count, os_handle* handles);

// The executable path of a process into buffer: 0, or -1 (OS_EINVAL when it
// cannot be read, OS_ENOMEM when it and its NUL do not fit `size`).
int os_process_path(int32_t pid, char* buffer, size_t size);
// 0 when the executable path of the process (at most 260 characters, else
// OS_ENOMEM) contains `text`; else -1 with 0 as the error number, or
// OS_EINVAL when the path cannot be read.
int os_process_path_contains(int32_t pid, const char* text);

// Writes the own process id and a newline to the file; -1 when it cannot be
// written.
int os_write_pidfile(const char* path);
// The id in the file: a number above 0, else -1 (no file, no number, or a
// number of 0 or below, which names no single process).
int32_t os_read_pidfile(const char* path);
// Reads the id into *id_out (when given; -1 when the file holds none).
// When the id is valid and the process's path contains `text`, os_kill's
// result; else -1 with OS_EINVAL.
int os_signal_pidfile(const char* path, const char* text, int signal, int32_t* id_out);
// Stops the process that the pid file names, when its path contains
// `text`: sends it signal 3 and waits for it to end, up to `seconds`
// seconds (the thread sleeps meanwhile). 0 when there is nothing to stop
// (no file, no id, another program, already gone) or it ended; -1 when the
// signal failed or it still runs (OS_ETIMEDOUT).
int os_stop_process_by_pidfile(const char* path, const char* text, int seconds);
// Waits up to `seconds` seconds, asleep, for the process to end: 0, or -1
// with OS_ETIMEDOUT (OS_EINVAL for an id of 0 or below or a process that
// cannot be watched).
int os_wait_process_exit(int32_t pid, int seconds);

// The C library's popen, pclose and pipe.
FILE* os_popen(const char* command, const char* mode);
int os_pclose(FILE* stream);
int os_pipe(int fds[2]);
