// The POSIX half of the stand-in game: fork and exec of a copy of /bin/sleep.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game_process.h"

namespace fs = std::filesystem;

namespace qel_game {

fs::path StubProgram() { return "/bin/sleep"; }

bool GameProcess::Spawn(const fs::path& exe, int seconds) {
  const std::string program = exe.string();
  const std::string name = exe.filename().string();
  const std::string argument = std::to_string(seconds);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    error_ = "cannot start the stand-in game";
    return false;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never left behind as another match's game
    if (getppid() != parent) _exit(1);
    execl(program.c_str(), name.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = static_cast<int32_t>(child);
  return true;
}

void GameProcess::Kill() {
  kill(static_cast<pid_t>(pid_), SIGKILL);
  waitpid(static_cast<pid_t>(pid_), nullptr, 0);
}

}  // namespace qel_game
