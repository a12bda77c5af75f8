// The Windows side of the platform layer's process calls: a child process
// started, found in the list, waited for and terminated; system entry
// points with their calling convention; C-runtime signals and pipes.
// Windows only.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/module_path.h"
#include "platform/process_control.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace {

// The variable that tells the child its role ("sleep" or "abort").
constexpr char kChildVariable[] = "QEL_WIN_TEST_CHILD";

bool StartedAs(const char* role) {
  char value[8];
  const DWORD n = GetEnvironmentVariableA(kChildVariable, value, sizeof value);
  return n > 0 && n < sizeof value && std::strcmp(value, role) == 0;
}

// Run as the child (this program, started again with the variable set): it
// sleeps until it is ended.
TEST(WinProcessChild, SleepsWhenStartedAsChild) {
  if (!StartedAs("sleep")) GTEST_SKIP() << "only as a child";
  Sleep(30000);
}

int FaultExit(int crt_signal);

// Run as the child with the variable set to "abort": a fault signal ends
// the process with the code that the layer was given for it.
TEST(WinProcessChild, AbortsWhenStartedAsChild) {
  if (!StartedAs("abort")) GTEST_SKIP() << "only as a child";
  ASSERT_TRUE(plat::ForwardCrtSignals(nullptr, FaultExit));
  std::abort();
}

// A child of this program, in a process group of its own.
qel_test::ChildProcess StartChild(const char* role = "sleep") {
  return qel_test::ChildProcess({.arguments = {"--gtest_filter=WinProcessChild.*"},
                                 .creation_flags = CREATE_NEW_PROCESS_GROUP,
                                 .variable = kChildVariable,
                                 .value = role,
                                 .quiet = true});
}

TEST(WinProcessControlTest, ChildIsListedWaitedForAndTerminated) {
  qel_test::ChildProcess child = StartChild();
  ASSERT_TRUE(child.started());
  std::vector<plat::ProcessEntry> list;
  ASSERT_TRUE(plat::ListProcesses(&list));
  bool listed = false;
  bool self_listed = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(list[i - 1].pid, list[i].pid);
    }
    if (list[i].pid == child.pid()) {
      listed = true;
      EXPECT_EQ(list[i].parent, static_cast<int32_t>(GetCurrentProcessId()));
    }
    if (list[i].pid == static_cast<int32_t>(GetCurrentProcessId())) self_listed = true;
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(self_listed);

  std::string path;
  ASSERT_TRUE(plat::ProcessExecutablePath(child.pid(), &path, 4096));
  EXPECT_EQ(_stricmp(path.c_str(), plat::FilePathToUtf8(plat::ExecutablePath()).c_str()), 0) << path;
  EXPECT_FALSE(plat::ProcessExecutablePath(child.pid(), &path, 3));

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::WaitProcessExit(child.pid(), 200), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));

  plat::ProcessHandle handle = plat::OpenProcessHandle(child.pid());
  ASSERT_NE(handle, plat::kNoProcessHandle);
  EXPECT_EQ(plat::ProcessIdOfHandle(handle), child.pid());
  EXPECT_TRUE(plat::SignalProcess(handle, plat::ProcessSignal::kTerminate));
  EXPECT_EQ(plat::WaitProcessExit(child.pid(), 5000), 0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.handle(), &code));
  EXPECT_EQ(code, plat::kTerminatedExitCode);
  // The handle still names the ended process; a signal through it fails.
  EXPECT_FALSE(plat::SignalProcess(handle, plat::ProcessSignal::kTerminate));
  plat::CloseProcessHandle(handle);
}

TEST(WinProcessControlTest, MissingProcessesAndBadArguments) {
  EXPECT_EQ(plat::OpenProcessHandle(0), plat::kNoProcessHandle);
  EXPECT_EQ(plat::OpenProcessHandle(-5), plat::kNoProcessHandle);
  EXPECT_EQ(plat::WaitProcessExit(0, 10), -1);
  EXPECT_EQ(plat::ProcessIdOfHandle(plat::kNoProcessHandle), -1);
  EXPECT_FALSE(plat::SignalProcess(plat::kNoProcessHandle, plat::ProcessSignal::kTerminate));
  EXPECT_FALSE(plat::ListProcesses(nullptr));
  std::string path;
  EXPECT_FALSE(plat::ProcessExecutablePath(0, &path, 100));
  // Ids are multiples of four on Windows; this one names no process.
  EXPECT_EQ(plat::WaitProcessExit(0x7FFFFFF1, 10), 0);
}

TEST(WinProcessControlTest, SystemValuesAndOwnThread) {
  EXPECT_EQ(plat::PlatformId(), 2u);
  EXPECT_EQ(plat::PageSize(), 4096u);
  plat::ProcessHandle thread = plat::OpenThreadHandle(GetCurrentThreadId());
  ASSERT_NE(thread, plat::kNoProcessHandle);
  EXPECT_EQ(GetThreadId(reinterpret_cast<HANDLE>(thread)), GetCurrentThreadId());
  plat::CloseProcessHandle(thread);
  EXPECT_EQ(plat::OpenThreadHandle(0), plat::kNoProcessHandle);
}

// The looked-up entry points are stdcall: calling them through the layer's
// pointer types must leave the stack as it was, many times over.
TEST(WinProcessControlTest, SystemEntryPointsAreCalledWithTheirConvention) {
  void* kernel32 = plat::LoadSystemModule("KERNEL32.dll");
  void* ntdll = plat::LoadSystemModule("ntdll.dll");
  ASSERT_NE(kernel32, nullptr);
  ASSERT_NE(ntdll, nullptr);
  EXPECT_EQ(plat::LoadSystemModule("user32.dll"), nullptr);
  EXPECT_EQ(plat::SystemModuleProc(kernel32, "NoSuchEntryPoint"), nullptr);
  auto get_id = reinterpret_cast<plat::GetProcessIdProc>(plat::SystemModuleProc(kernel32, "GetProcessId"));
  auto open_thread = reinterpret_cast<plat::OpenThreadProc>(plat::SystemModuleProc(kernel32, "OpenThread"));
  auto query =
      reinterpret_cast<plat::QueryInformationProcessProc>(plat::SystemModuleProc(ntdll, "NtQueryInformationProcess"));
  auto nt_open = reinterpret_cast<plat::NtOpenThreadProc>(plat::SystemModuleProc(ntdll, "NtOpenThread"));
  ASSERT_NE(get_id, nullptr);
  ASSERT_NE(open_thread, nullptr);
  ASSERT_NE(query, nullptr);
  ASSERT_NE(nt_open, nullptr);
  const plat::ProcessHandle self = reinterpret_cast<plat::ProcessHandle>(GetCurrentProcess());
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(get_id(self), GetCurrentProcessId());
  }
  plat::ProcessBasicInformation info{};
  uint32_t length = 0;
  ASSERT_EQ(query(self, 0, &info, sizeof info, &length), plat::kStatusSuccess);
  EXPECT_EQ(length, sizeof info);
  EXPECT_EQ(info.unique_process_id, GetCurrentProcessId());
  plat::ProcessHandle thread = open_thread(THREAD_QUERY_INFORMATION, 0, GetCurrentThreadId());
  ASSERT_NE(thread, 0);
  EXPECT_EQ(GetThreadId(reinterpret_cast<HANDLE>(thread)), GetCurrentThreadId());
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  plat::ObjectAttributes attributes{};
  attributes.length = sizeof attributes;
  plat::ClientId client{0, static_cast<uint32_t>(GetCurrentThreadId())};
  plat::ProcessHandle nt_thread = 0;
  ASSERT_EQ(nt_open(&nt_thread, THREAD_QUERY_INFORMATION, &attributes, &client), plat::kStatusSuccess);
  EXPECT_EQ(GetThreadId(reinterpret_cast<HANDLE>(nt_thread)), GetCurrentThreadId());
  CloseHandle(reinterpret_cast<HANDLE>(nt_thread));
}

std::atomic<int> g_forwarded{0};
std::atomic<DWORD> g_forwarded_thread{0};
void Forward(int crt_signal) {
  g_forwarded_thread.store(GetCurrentThreadId());
  g_forwarded.store(crt_signal);
}
int FaultExit(int crt_signal) { return 100 + crt_signal; }

TEST(WinProcessControlTest, CrtSignalsAreForwardedOnAThreadOfTheLayer) {
  ASSERT_TRUE(plat::ForwardCrtSignals(Forward, FaultExit));
  for (int crt : {SIGTERM, SIGINT, SIGBREAK, SIGTERM}) {
    g_forwarded.store(0);
    ASSERT_EQ(std::raise(crt), 0);
    for (int i = 0; i < 200 && g_forwarded.load() == 0; ++i) Sleep(10);
    EXPECT_EQ(g_forwarded.load(), crt);
    EXPECT_NE(g_forwarded_thread.load(), GetCurrentThreadId());
  }
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGBREAK, SIG_DFL);
  std::signal(SIGABRT, SIG_DFL);
  std::signal(SIGFPE, SIG_DFL);
  std::signal(SIGILL, SIG_DFL);
}

TEST(WinProcessControlTest, FaultSignalEndsTheProcessWithItsCode) {
  qel_test::ChildProcess child = StartChild("abort");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(plat::WaitProcessExit(child.pid(), 10000), 0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.handle(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(100 + SIGABRT));
}

TEST(WinProcessControlTest, PipesAndCommandStreams) {
  int read_end = -1;
  int write_end = -1;
  ASSERT_EQ(plat::MakePipe(&read_end, &write_end), 0);
  EXPECT_EQ(_write(write_end, "ping", 4), 4);
  char buffer[8] = {};
  EXPECT_EQ(_read(read_end, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "ping");
  _close(write_end);
  EXPECT_EQ(_read(read_end, buffer, sizeof buffer), 0);
  _close(read_end);

  FILE* command = plat::OpenCommandStream("cmd /c echo hello", "r");
  ASSERT_NE(command, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, command), nullptr);
  EXPECT_EQ(std::strncmp(line, "hello", 5), 0) << line;
  EXPECT_EQ(plat::CloseCommandStream(command), 0);
  EXPECT_EQ(plat::CloseCommandStream(nullptr), -1);
}

}  // namespace
