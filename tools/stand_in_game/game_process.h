#pragma once
// The stand-in game process: a small program that only sleeps, copied under the game's name
// (Drovenholm.exe) into a game folder and run as the caller's child. The plugin finds the game
// folder from that process, so what matters is the program's name and its folder.
//
// The child never outlives the caller, so it can never be taken for another match's game: on
// POSIX it gets SIGKILL when its parent dies (PR_SET_PDEATHSIG); on Windows it runs in a job
// object of the caller's that kills it when the job's last handle closes
// (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), which the caller's end closes.
//
// THREADS: one thread uses a GameProcess. Failures are returned (false, with error()).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qel_game {

// The program that serves as the game: /bin/sleep on POSIX, qel_game_stub.exe beside the
// running program on Windows. Both take the seconds to run as their one argument.
std::filesystem::path StubProgram();

// Copies StubProgram() to `exe` (replacing a file of that name). False, with the reason in
// *error when error is not null, when the program is missing or cannot be copied.
bool InstallGameProgram(const std::filesystem::path& exe, std::string* error);

class GameProcess {
 public:
  GameProcess() = default;
  // Stops the game.
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Runs `exe` (a copy of StubProgram()) for `seconds`, its process named after the file, and
  // waits up to wait_ms until the child really runs that program (after exec on POSIX; listed
  // with that image on Windows). False (with error()) when it runs already, cannot be started or
  // does not run the program in time; a child that was started is then stopped.
  bool Start(const std::filesystem::path& exe, int seconds, int wait_ms = 2000);
  // Kills the game and reaps it. Does nothing when it does not run.
  void Stop();

  bool running() const { return pid_ > 0; }
  // The game's process id, -1 when it does not run.
  int32_t pid() const { return pid_; }
  const std::string& error() const { return error_; }

 private:
  // The system halves (game_process_posix.cpp, game_process_win.cpp).
  bool Spawn(const std::filesystem::path& exe, int seconds);
  void Kill();

  int32_t pid_ = -1;
  intptr_t process_ = 0;  // Windows: the process handle
  intptr_t job_ = 0;      // Windows: the job object's handle
  std::string error_;
};

}  // namespace qel_game
