#include "game_process.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/process_control.h"
#include "platform/windows_path.h"

namespace fs = std::filesystem;

namespace qel_game {

bool InstallGameProgram(const fs::path& exe, std::string* error) {
  const fs::path stub = StubProgram();
  std::error_code ec;
  if (stub.empty() || !fs::is_regular_file(stub, ec)) {
    if (error != nullptr) *error = "the stand-in game program " + plat::FilePathToUtf8(stub) + " is missing";
    return false;
  }
  fs::copy_file(stub, exe, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    if (error != nullptr) *error = "cannot copy the stand-in game program: " + ec.message();
    return false;
  }
  return true;
}

GameProcess::~GameProcess() { Stop(); }

bool GameProcess::Start(const fs::path& exe, int seconds, int wait_ms) {
  if (running()) {
    error_ = "the stand-in game runs already";
    return false;
  }
  if (!Spawn(exe, seconds)) return false;
  // The child counts as the game once the system lists it with the game's program: before its
  // exec on POSIX it is still a copy of the caller.
  for (int waited = 0; waited <= wait_ms; waited += 5) {
    std::string path;
    std::error_code ec;
    if (plat::ProcessExecutablePath(pid_, &path, 32768) && fs::equivalent(plat::FilePathFromUtf8(path), exe, ec))
      return true;
    if (plat::WaitProcessExit(pid_, 0) == 0) break;  // it ended (no such program, say)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Stop();
  error_ = "the stand-in game did not start";
  return false;
}

void GameProcess::Stop() {
  if (!running()) return;
  Kill();
  pid_ = -1;
}

}  // namespace qel_game
