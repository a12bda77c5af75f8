#pragma once
// A stand-in game for tests: the stand-in game program (qel_game::StubProgram(), /bin/sleep on
// POSIX, qel_game_stub.exe on Windows) named Drovenholm.exe in a fresh temporary folder, run as
// the calling process's child (qel_game::GameProcess). The plugin takes the game nearest to its own
// process, so a test that runs its game this way finds it even while other matches on the
// machine run games of their own.
// THREADS: one thread uses an object. The child is killed if the test process dies first.

#include <cstdint>
#include <filesystem>
#include <string>

#include "game_process.h"

namespace qel_test {

class StandInGame {
 public:
  struct Options {
    std::string exe_name = "Drovenholm.exe";
    // Without the Config folder every team-plan save fails (nothing creates the folder).
    bool config_folder = true;
    // How long the game runs unless it is stopped.
    int seconds = 120;
  };
  StandInGame() : StandInGame(Options{}) {}
  // Makes the folder (under the temporary folder) and the program copy; starts nothing.
  explicit StandInGame(Options options);
  // Stops the game and removes the folder.
  ~StandInGame();
  StandInGame(const StandInGame&) = delete;
  StandInGame& operator=(const StandInGame&) = delete;

  // Starts the game and waits (up to two seconds) until the child runs the game program.
  // Returns false when the folder could not be made or the game did not start.
  bool Start();
  // Kills the game and reaps it; the folder stays. Does nothing when it does not run.
  void Stop();

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path exe() const { return folder_ / exe_name_; }
  // Where the plugin keeps the team plans of this game.
  std::filesystem::path team_plan_path() const { return folder_ / "Config" / "QelTeamPlansPreferences.yaml"; }
  // The game's process id, -1 when it does not run.
  int32_t pid() const { return process_.pid(); }

 private:
  std::string exe_name_;
  int seconds_;
  std::filesystem::path folder_;
  bool ready_ = false;
  qel_game::GameProcess process_;
};

}  // namespace qel_test
