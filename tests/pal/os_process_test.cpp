#include "pal/os_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#if defined(_WIN32)
#include <windows.h>
#include <io.h>
#include <process.h>
#else
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pal/os_errno.h"
#include "pal/os_signal.h"
#include "child_check.h"
#include "child_process.h"
#include "platform/module_path.h"
#include "temp_folder.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace {

// How a child ended, as the checks below ask it.
enum class Ending {
  kKill,       // signal 9: SIGKILL on POSIX, TerminateProcess on Windows
  kInterrupt,  // the console's Ctrl+C: SIGINT on POSIX, the break event of
               // its console group on Windows
};

#if defined(_WIN32)
int32_t OwnPid() { return static_cast<int32_t>(GetCurrentProcessId()); }
uint32_t OwnThreadId() { return GetCurrentThreadId(); }

// The exit code of a process that the console's break (or Ctrl+C) event
// ended through the default handler.
constexpr DWORD kControlCExit = 0xC000013Au;

// Windows has no sleep program: the tests' own sleep.exe beside this one.
std::wstring SleepProgram() {
  std::filesystem::path self = plat::ExecutablePath();
  return (self.parent_path() / "sleep.exe").wstring();
}

// A process that this test starts (sleep with the given argument) in a
// process group of its own, as the console events need; ended when the
// object goes, if it still runs. Status: the exit code.
class OwnChild {
 public:
  explicit OwnChild(const char* seconds = "30")
      : child_({.arguments = {seconds}, .program = SleepProgram(), .creation_flags = CREATE_NEW_PROCESS_GROUP}) {}

  int32_t pid() const { return child_.pid() != 0 ? child_.pid() : -1; }
  // The exit code after the child ended (waits up to five seconds; -1 when
  // it still runs then).
  // Like waitpid, it lets the process go: its id names nothing afterwards.
  int Reap() {
    if (child_.handle() == nullptr) return status_;
    if (!child_.Wait(5000)) return -1;
    status_ = static_cast<int>(child_.ExitCode());
    child_.Close();
    return status_;
  }
  bool Running() const { return child_.Running(); }

 private:
  qel_test::ChildProcess child_;
  int status_ = -1;
};

// A 30-second sleeper that ended at once was ended: signal 9 terminates it with exit code 9,
// an interrupt ends it with the console's Ctrl+C code.
bool EndedBy(int status, Ending ending) {
  if (status == -1) return false;
  return static_cast<DWORD>(status) == (ending == Ending::kKill ? 9u : kControlCExit);
}

// The console's events reach a child only through a console the two share;
// a process without one (a test run under wine, a service) cannot
// interrupt another.
bool ConsoleEventsReachChildren() { return GetConsoleCP() != 0; }
constexpr const char* kNoConsole =
    "no console to share with the child: its break event cannot be delivered (wine runs the tests without one)";

double CpuSeconds() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// The parent's id as the kernel keeps it for the process (not from the
// process walk that os_getppid takes).
int32_t ParentPid() {
  using QueryProc = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  struct {
    LONG exit_status;
    void* peb;
    ULONG_PTR affinity;
    LONG priority;
    ULONG_PTR pid;
    ULONG_PTR parent;
  } basic{};
  if (query == nullptr || query(GetCurrentProcess(), 0, &basic, sizeof basic, nullptr) != 0) return -1;
  return static_cast<int32_t>(basic.parent);
}
#else
int32_t OwnPid() { return getpid(); }
uint32_t OwnThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// A process that this test starts (sleep with the given argument); ended and
// reaped when the object goes, if it still runs.
class OwnChild {
 public:
  explicit OwnChild(const char* seconds = "30") {
    char sleep_name[] = "sleep";
    char* argv[] = {sleep_name, const_cast<char*>(seconds), nullptr};
    if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~OwnChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Reap();
    }
  }
  OwnChild(const OwnChild&) = delete;
  OwnChild& operator=(const OwnChild&) = delete;

  pid_t pid() const { return pid_; }
  // The wait status after the child ended.
  int Reap() {
    if (reaped_) return status_;
    waitpid(pid_, &status_, 0);
    reaped_ = true;
    return status_;
  }
  bool Running() {
    if (reaped_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
      return false;
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

bool EndedBy(int status, Ending ending) {
  int signal = ending == Ending::kKill ? SIGKILL : SIGINT;
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int32_t ParentPid() { return getppid(); }

bool ConsoleEventsReachChildren() { return true; }
constexpr const char* kNoConsole = "";
#endif

// Skips the rest of a case whose child must be interrupted where that
// cannot be done.
#define SKIP_WITHOUT_CONSOLE_EVENTS()                              \
  do {                                                             \
    if (!ConsoleEventsReachChildren()) GTEST_SKIP() << kNoConsole; \
  } while (0)

bool Contains(const int32_t* ids, int count, int32_t id) {
  for (int i = 0; i < count; ++i) {
    if (ids[i] == id) return true;
  }
  return false;
}

TEST(OsProcess, ListsAndPathsOfOwnChildren) {
  OwnChild a;
  OwnChild b;
  ASSERT_GT(a.pid(), 0);
  ASSERT_GT(b.pid(), 0);
  int32_t ids[64];
  int count = os_list_processes(64, ids, 0, OwnPid());
  ASSERT_GE(count, 2);
  EXPECT_TRUE(Contains(ids, count, a.pid()));
  EXPECT_TRUE(Contains(ids, count, b.pid()));
  EXPECT_EQ(os_list_processes(1, ids, 0, OwnPid()), 1);
  EXPECT_EQ(os_list_processes(64, ids, b.pid(), OwnPid()), 1);
  EXPECT_EQ(ids[0], b.pid());
  EXPECT_EQ(os_list_processes(64, ids, OwnPid(), 0), 0);  // never the own process
  EXPECT_EQ(os_getppid(), ParentPid());

  char path[512];
  ASSERT_EQ(os_process_path(a.pid(), path, sizeof path), 0);
  EXPECT_NE(std::string(path).find("sleep"), std::string::npos);
  EXPECT_EQ(os_process_path(a.pid(), path, 3), -1);
  EXPECT_EQ(os_errno(), OS_ENOMEM);
  EXPECT_EQ(os_process_path_contains(a.pid(), "sleep"), 0);
  os_set_errno(5);
  EXPECT_EQ(os_process_path_contains(a.pid(), "no-such-program"), -1);
  EXPECT_EQ(os_errno(), 0);
  EXPECT_EQ(os_process_path(0, path, sizeof path), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
}

TEST(OsProcess, KillOneInterruptsTheNamedChild) {
  OwnChild interrupted;
  EXPECT_EQ(os_kill_one(interrupted.pid(), 0), 0);
  // 0 even where no console is shared.
  EXPECT_EQ(os_kill_one(interrupted.pid(), 15), 0);
  SKIP_WITHOUT_CONSOLE_EVENTS();
  EXPECT_TRUE(EndedBy(interrupted.Reap(), Ending::kInterrupt));
}

TEST(OsProcess, KillOneSignalsOnlyTheNamedChild) {
  OwnChild killed;
  OwnChild untouched;
  EXPECT_EQ(os_kill_one(killed.pid(), 9), 0);
  EXPECT_TRUE(EndedBy(killed.Reap(), Ending::kKill));
  EXPECT_EQ(os_kill_one(untouched.pid(), 10), 0);  // nothing for other signals
  EXPECT_EQ(os_kill(untouched.pid(), 12), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(untouched.Running());

  // Reaped: gone (only probed; its id might already name another process).
#if defined(_WIN32)
  // Wine keeps an ended process's id for about half a second after its last
  // handle closed; Windows lets it go at once.
  for (int i = 0; i < 100 && os_kill_one(killed.pid(), 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
#endif
  EXPECT_EQ(os_kill_one(killed.pid(), 0), -1);
  EXPECT_EQ(os_errno(), OS_ESRCH);
  // Ids of 0 and below never reach the system.
  for (int32_t pid : {0, -1, -2}) {
    EXPECT_EQ(os_kill_one(pid, 9), -1) << pid;
    EXPECT_EQ(os_errno(), OS_ESRCH);
  }
  EXPECT_TRUE(untouched.Running());
}

TEST(OsProcessDeathTest, KillZeroAndMinusOneSignalTheListedChildrenOneByOne) {
  EXPECT_CHILD_PASSES({
    CHILD_CHECK(os_kill(0, 9) == -1);
    CHILD_CHECK(os_errno() == OS_ESRCH);
    CHILD_CHECK(os_killpg(0, 9) == -1);
    CHILD_CHECK(os_errno() == OS_ESRCH);
    {
      OwnChild a;
      OwnChild b;
      CHILD_CHECK(os_kill(0, 9) == 0);
      CHILD_CHECK(EndedBy(a.Reap(), Ending::kKill));
      CHILD_CHECK(EndedBy(b.Reap(), Ending::kKill));
    }
    {
      OwnChild a;
      CHILD_CHECK(os_kill(-1, 9) == 0);
      CHILD_CHECK(EndedBy(a.Reap(), Ending::kKill));
    }
    {
      OwnChild a;
      CHILD_CHECK(os_killpg(-OwnPid(), 0) == 0);
      CHILD_CHECK(os_killpg(OwnPid(), 9) == 0);
      CHILD_CHECK(EndedBy(a.Reap(), Ending::kKill));
    }
    // A group word naming a process without children addresses nobody.
    OwnChild spared;
    CHILD_CHECK(os_setpgid_any(0, spared.pid()) == 0);
    CHILD_CHECK(os_getpgrp() == spared.pid());
    CHILD_CHECK(os_kill(0, 9) == -1);
    CHILD_CHECK(os_errno() == OS_ESRCH);
    CHILD_CHECK(spared.Running());
  });
}

TEST(OsProcessDeathTest, KillOfAGroupInterruptsItsChildren) {
  SKIP_WITHOUT_CONSOLE_EVENTS();
  EXPECT_CHILD_PASSES({
    OwnChild a;
    CHILD_CHECK(os_kill(-OwnPid(), 15) == 0);  // the group -pid
    CHILD_CHECK(EndedBy(a.Reap(), Ending::kInterrupt));
  });
}

TEST(OsProcessDeathTest, GroupWords) {
  EXPECT_CHILD_PASSES({
    CHILD_CHECK(os_getpgrp() == OwnPid());
    CHILD_CHECK(os_setpgid(OwnPid() + 1, 5) == -1);
    CHILD_CHECK(os_errno() == OS_EOPNOTSUPP);
    CHILD_CHECK(os_init_pgrp(OwnPid() + 1) == -1);
    CHILD_CHECK(os_setpgid(OwnPid(), 5) == 0);
    CHILD_CHECK(os_getpgrp() == 5);
    CHILD_CHECK(os_init_pgrp(OwnPid()) == 0);
    CHILD_CHECK(os_getpgrp() == 5);  // already set
    CHILD_CHECK(os_setpgrp() == 0);
    CHILD_CHECK(os_getpgrp() == OwnPid());
  });
}

TEST(OsProcessDeathTest, SignalToTheOwnProcessIsRaisedInTheTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        os_kill_one(OwnPid(), OS_SIGUSR1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(OS_SIGUSR1), "");
}

TEST(OsProcessDeathTest, HandlesAndLookedUpEntryPoints) {
  EXPECT_CHILD_PASSES({
    OwnChild child;
    os_handle handles[3] = {};
    int32_t ids[3] = {child.pid(), 0, INT32_MAX};
    CHILD_CHECK(os_open_processes(3, ids, handles) == 1);
    CHILD_CHECK(handles[0] != 0 && handles[1] == 0);
    // Nothing looked up yet: no way to ask a handle for its id.
    CHILD_CHECK(os_process_id_of_handle(handles[0]) == -1);
    CHILD_CHECK(os_kernel32_proc("GetProcessId") == nullptr);
    CHILD_CHECK(os_resolve_ntdll_procs() == -1);
    CHILD_CHECK(os_load_system_modules() == 0);
    CHILD_CHECK(os_kernel32_proc("NoSuchEntry") == nullptr);
    CHILD_CHECK(os_ntdll_proc("NtOpenThread") != nullptr);
    // Through the ntdll entry points only.
    CHILD_CHECK(os_resolve_ntdll_procs() == 0);
    CHILD_CHECK(os_process_id_of_handle(handles[0]) == child.pid());
    uint32_t own_thread = OwnThreadId();
    os_handle thread = os_open_thread(0, 0, own_thread);
    CHILD_CHECK(thread != 0);
    CHILD_CHECK(os_open_thread(0, 0, 0) == 0);
    CHILD_CHECK(os_resolve_kernel32_procs() == 0);
    CHILD_CHECK(os_process_id_of_handle(handles[0]) == child.pid());
#if defined(_WIN32)
    // -1 is the own process's handle on Windows; no handle at all names
    // nothing.
    CHILD_CHECK(os_process_id_of_handle(-1) == OwnPid());
    CHILD_CHECK(os_process_id_of_handle(0) == -1);
#else
    CHILD_CHECK(os_process_id_of_handle(-1) == -1);
#endif
    os_handle second = os_open_thread(0, 0, own_thread);
    CHILD_CHECK(second != 0);
    os_close_handles(1, &thread);
    os_close_handles(1, &second);
    CHILD_CHECK(thread == 0 && second == 0);
    os_close_handles(3, handles);
    CHILD_CHECK(handles[0] == 0);
  });
}

TEST(OsProcess, PidFiles) {
  qel_test::TempFolder dir;
  ASSERT_EQ(os_write_pidfile((dir / "own.pid").c_str()), 0);
#if defined(_WIN32)
  const char* kLineEnd = "\r\n";  // written in text mode
#else
  const char* kLineEnd = "\n";
#endif
  EXPECT_EQ(dir.Read("own.pid"), std::to_string(OwnPid()) + kLineEnd);
  EXPECT_EQ(os_read_pidfile((dir / "own.pid").c_str()), OwnPid());
  EXPECT_EQ(os_write_pidfile((dir / "no/such/own.pid").c_str()), -1);

  // Ids that name no single process are no pid at all.
  for (const char* text : {"0\n", "-1\n", "-4242\n", "abc\n", ""}) {
    dir.Write("bad.pid", text);
    EXPECT_EQ(os_read_pidfile((dir / "bad.pid").c_str()), -1) << text;
    int32_t id = 99;
    EXPECT_EQ(os_signal_pidfile((dir / "bad.pid").c_str(), "", 9, &id), -1) << text;
    EXPECT_EQ(os_errno(), OS_EINVAL);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(os_stop_process_by_pidfile((dir / "bad.pid").c_str(), "", 1), 0) << text;
  }
  EXPECT_EQ(os_read_pidfile((dir / "missing.pid").c_str()), -1);
  EXPECT_EQ(os_stop_process_by_pidfile((dir / "missing.pid").c_str(), "sleep", 1), 0);

  OwnChild child;
  dir.Write("child.pid", std::to_string(child.pid()) + "\n");
  int32_t id = 0;
  EXPECT_EQ(os_signal_pidfile((dir / "child.pid").c_str(), "sleep", 0, &id), 0);
  EXPECT_EQ(id, child.pid());
  EXPECT_EQ(os_signal_pidfile((dir / "child.pid").c_str(), "other-program", 9, nullptr), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  EXPECT_EQ(os_stop_process_by_pidfile((dir / "child.pid").c_str(), "other-program", 1), 0);
  EXPECT_TRUE(child.Running());
}

TEST(OsProcess, StopByPidFileInterruptsAndWaitsForTheEnd) {
  SKIP_WITHOUT_CONSOLE_EVENTS();
  qel_test::TempFolder dir;
  OwnChild child;
  dir.Write("child.pid", std::to_string(child.pid()) + "\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os_stop_process_by_pidfile((dir / "child.pid").c_str(), "sleep", 5), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(EndedBy(child.Reap(), Ending::kInterrupt));
}

TEST(OsProcess, WaitForExitSleepsInsteadOfSpinning) {
  OwnChild lasting;
  EXPECT_EQ(os_wait_process_exit(lasting.pid(), 0), -1);
  EXPECT_EQ(os_errno(), OS_ETIMEDOUT);
  double cpu_before = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os_wait_process_exit(lasting.pid(), 1), -1);
  EXPECT_EQ(os_errno(), OS_ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_LT(CpuSeconds() - cpu_before, 0.3);

  OwnChild brief("0.2");
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(os_wait_process_exit(brief.pid(), 5), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(os_wait_process_exit(0, 1), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
}

TEST(OsProcess, PipesAndCommands) {
  int fds[2];
  ASSERT_EQ(os_pipe(fds), 0);
#if defined(_WIN32)
  ASSERT_EQ(_write(fds[1], "ab", 2), 2);
  char buffer[4] = {};
  ASSERT_EQ(_read(fds[0], buffer, 2), 2);
  _close(fds[0]);
  _close(fds[1]);
#else
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  char buffer[4] = {};
  ASSERT_EQ(read(fds[0], buffer, 2), 2);
  close(fds[0]);
  close(fds[1]);
#endif
  EXPECT_STREQ(buffer, "ab");

  FILE* command = os_popen("echo hi", "r");
  ASSERT_NE(command, nullptr);
  char line[8] = {};
  ASSERT_NE(std::fgets(line, sizeof line, command), nullptr);
  EXPECT_STREQ(line, "hi\n");
  EXPECT_EQ(os_pclose(command), 0);
}

// ---- start-up and the C library's signals (each in a child) ----

std::atomic<int> g_interrupts{0};
void CountInterrupt(int) { ++g_interrupts; }

// Waits up to two seconds for the forwarding thread to act.
void WaitForForwarding() {
  for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(OsInitDeathTest, InterruptReachesTheEmulatedHandlerOnAThreadNotInTheSignalHandler) {
  EXPECT_CHILD_PASSES({
    CHILD_CHECK(os_init() == 0);
    CHILD_CHECK(os_signal(OS_SIGINT, CountInterrupt) != OS_SIG_ERR);
    raise(SIGINT);
    for (int i = 0; i < 200 && g_interrupts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CHILD_CHECK(g_interrupts == 1);
    CHILD_CHECK(os_fini() == 0);
  });
}

TEST(OsInitDeathTest, DefaultActionsEndTheProcessWithTheEmulatedNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(_WIN32)
  // The Windows C runtime's break (21) stands where POSIX has SIGQUIT.
  constexpr int kQuit = SIGBREAK;
#else
  constexpr int kQuit = SIGQUIT;
#endif
  struct Case {
    int host;
    int code;
  } cases[] = {{SIGINT, 2}, {SIGTERM, 15}, {kQuit, 3}, {SIGILL, 4}, {SIGFPE, 8}, {SIGABRT, 6}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          os_init();
          raise(c.host);
          WaitForForwarding();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.code), "")
        << "host signal " << c.host;
  }
}

volatile int g_zero = 0;
volatile int g_quotient = 0;

// The division itself, as the processor does it (a trap), out of the
// compiler's and the undefined-behaviour checker's sight.
void DivideByZero() {
#if defined(__x86_64__) || defined(__i386__)
  int dividend = 1;
  int divisor = g_zero;
  int quotient = 0;
  __asm__ volatile("cltd\n\tidivl %2" : "=a"(quotient) : "a"(dividend), "r"(divisor) : "edx", "cc");
  g_quotient = quotient;
#else
  raise(SIGFPE);
#endif
}

TEST(OsInitDeathTest, ARealFaultEndsTheProcessInsteadOfRunningAgain) {
  // Returning from the handler would divide by zero again for ever.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        os_init();
        DivideByZero();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(8), "");
}

TEST(OsInitDeathTest, CrtHandlerMapsTheRuntimesNumbers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        os_crt_signal_handler(99);  // nothing
        os_crt_signal_handler(21);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        os_crt_signal_handler(22);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(6), "");
}

}  // namespace
