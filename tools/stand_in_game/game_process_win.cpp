// The Windows half of the stand-in game: qel_game_stub.exe copied under the game's name, started
// with CreateProcessW inside a job object that kills it when the job's handle closes.
#include <windows.h>

#include "game_process.h"
#include "platform/module_path.h"

namespace fs = std::filesystem;

namespace qel_game {

fs::path StubProgram() {
  const fs::path self = plat::ExecutablePath();
  if (self.empty()) return fs::path();
  return self.parent_path() / L"qel_game_stub.exe";
}

bool GameProcess::Spawn(const fs::path& exe, int seconds) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    error_ = "cannot make the stand-in game's job object (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    error_ = "cannot limit the stand-in game's job object (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(job);
    return false;
  }
  // The command line names the game as its file. No handle is inherited and the game gets no
  // console (DETACHED_PROCESS; with CREATE_NO_WINDOW wine starts a console host for it, which
  // keeps the caller's output pipe open after the game is gone), so nothing of the game holds
  // the caller's pipes (a test runner waits for the end of its child's output).
  std::wstring command = L"\"" + exe.filename().wstring() + L"\" " + std::to_wstring(seconds);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, exe.parent_path().wstring().c_str(), &startup,
                      &info)) {
    error_ = "cannot start the stand-in game (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(job);
    return false;
  }
  // In the job before its first instruction runs, so it never runs outside it.
  if (!AssignProcessToJobObject(job, info.hProcess)) {
    error_ = "cannot put the stand-in game in its job object (error " + std::to_string(GetLastError()) + ")";
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(job);
    return false;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  pid_ = static_cast<int32_t>(info.dwProcessId);
  process_ = reinterpret_cast<intptr_t>(info.hProcess);
  job_ = reinterpret_cast<intptr_t>(job);
  return true;
}

void GameProcess::Kill() {
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  HANDLE job = reinterpret_cast<HANDLE>(job_);
  TerminateJobObject(job, 1);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
  CloseHandle(job);
  process_ = 0;
  job_ = 0;
}

}  // namespace qel_game
