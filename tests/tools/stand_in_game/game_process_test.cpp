// The stand-in game process: it runs the game's program under the game's name in the game
// folder (as the plugin's process lookup sees it), stops, refuses a second start and a missing
// program, and dies with the program that started it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "game_process.h"
#include "platform/process_control.h"
#include "platform/windows_path.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

bool Runs(int32_t pid) { return plat::WaitProcessExit(pid, 0) == 1; }

std::string ExecutableOf(int32_t pid) {
  std::string path;
  return plat::ProcessExecutablePath(pid, &path, 32768) ? path : std::string();
}

TEST(GameProcess, RunsTheGameProgramUnderItsNameUntilStopped) {
  qel_test::TempFolder folder("qel_game_process");
  const fs::path exe = folder.path() / "Drovenholm.exe";
  std::string error;
  ASSERT_TRUE(qel_game::InstallGameProgram(exe, &error)) << error;
  qel_game::GameProcess game;
  EXPECT_FALSE(game.running());
  EXPECT_EQ(game.pid(), -1);
  ASSERT_TRUE(game.Start(exe, 60)) << game.error();
  const int32_t pid = game.pid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Runs(pid));
  // What the plugin's nearest-process lookup reads: the image is the copy in the game folder.
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(plat::FilePathFromUtf8(ExecutableOf(pid)), exe, ec)) << ExecutableOf(pid);
  std::vector<plat::ProcessEntry> list;
  ASSERT_TRUE(plat::ListProcesses(&list));
  bool listed = false;
  for (const auto& entry : list) listed = listed || entry.pid == pid;
  EXPECT_TRUE(listed);

  EXPECT_FALSE(game.Start(exe, 60));  // one game at a time
  EXPECT_EQ(game.pid(), pid);

  game.Stop();
  EXPECT_FALSE(game.running());
  EXPECT_EQ(game.pid(), -1);
  EXPECT_EQ(plat::WaitProcessExit(pid, 2000), 0);
  game.Stop();  // nothing to stop

  // Started again after a stop.
  ASSERT_TRUE(game.Start(exe, 60)) << game.error();
  EXPECT_NE(game.pid(), -1);
}

TEST(GameProcess, EndsByItselfAfterItsSeconds) {
  qel_test::TempFolder folder("qel_game_process");
  const fs::path exe = folder.path() / "Drovenholm.exe";
  ASSERT_TRUE(qel_game::InstallGameProgram(exe, nullptr));
  qel_game::GameProcess game;
  ASSERT_TRUE(game.Start(exe, 1)) << game.error();
  EXPECT_EQ(plat::WaitProcessExit(game.pid(), 10000), 0);
}

TEST(GameProcess, FailsWithoutItsProgram) {
  qel_test::TempFolder folder("qel_game_process");
  qel_game::GameProcess game;
  EXPECT_FALSE(game.Start(folder.path() / "Drovenholm.exe", 60));
  EXPECT_FALSE(game.error().empty());
  EXPECT_EQ(game.pid(), -1);
  std::string error;
  EXPECT_FALSE(qel_game::InstallGameProgram(folder.path() / "no such folder" / "Drovenholm.exe", &error));
  EXPECT_FALSE(error.empty());
}

// The game never outlives the program that started it: a child starts a game, writes its pid
// and ends without stopping it; the game must end too. On POSIX the child is a fork; on Windows
// this program started again, the variable naming the game folder, which runs this case.

// The child's work: starts the folder's game, writes its pid beside it and ends at once (3 when
// the game does not start).
[[noreturn]] void StartGameAndExit(const fs::path& folder) {
  auto* game = new qel_game::GameProcess;  // never deleted: nothing stops it
  if (!game->Start(folder / "Drovenholm.exe", 60)) std::_Exit(3);
  std::ofstream(folder / "pid.txt") << game->pid() << "\n";
  std::_Exit(0);
}

#ifdef _WIN32
constexpr const char* kChildVariable = "QEL_GAME_PROCESS_CHILD";

TEST(GameProcessChild, StartsAGameAndEndsWithoutStoppingIt) {
  const char* folder = std::getenv(kChildVariable);
  if (folder == nullptr) GTEST_SKIP() << "only as a child";
  StartGameAndExit(plat::FilePathFromUtf8(folder));
}
#endif

TEST(GameProcess, DiesWithTheProgramThatStartedIt) {
  qel_test::TempFolder folder("qel_game_process");
  ASSERT_TRUE(qel_game::InstallGameProgram(folder.path() / "Drovenholm.exe", nullptr));
#ifdef _WIN32
  ASSERT_EQ(qel_test::RunChild({.arguments = {"--gtest_filter=GameProcessChild.*"},
                                .variable = kChildVariable,
                                .value = plat::FilePathToUtf8(folder.path()),
                                .quiet = true},
                               20000),
            0);
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) StartGameAndExit(folder.path());  // the child case's work, in the forked child
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
  int32_t game_pid = -1;
  std::ifstream(folder.path() / "pid.txt") >> game_pid;
  ASSERT_GT(game_pid, 0);
  EXPECT_EQ(plat::WaitProcessExit(game_pid, 5000), 0) << "the game outlived its starter";
}

}  // namespace
