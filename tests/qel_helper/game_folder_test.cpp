// The game's folder, found from its running process by name (machine-wide: runs under the lock).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "game_process.h"
#include "platform/process_control.h"
#include "platform/process_snapshot.h"
#include "platform/windows_path.h"
#include "stand_in_game.h"
#include "team_plan_file.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The test's own game, its child, is found whatever other matches run; once it ends the lookup
// no longer returns it (it may return another match's game, or none).
TEST(GameFolderTest, FoundFromTheRunningProcessAndMissingWithoutIt) {
  qel_test::StandInGame other_case({.exe_name = "drovenholm.exe"});  // another case is another name
  qel_test::StandInGame game;
  ASSERT_TRUE(other_case.Start());  // started first: as a rule the lower process id
  ASSERT_TRUE(game.Start());
  EXPECT_EQ(plat::FindNearestProcessExecutable("Drovenholm.exe"), plat::FilePathToUtf8(game.exe()));
  EXPECT_EQ(plat::FindNearestProcessExecutable("drovenholm.exe"), plat::FilePathToUtf8(other_case.exe()));
  EXPECT_EQ(qel::FindTeamPlanPath(), game.folder() / "Config" / "QelTeamPlansPreferences.yaml");
  EXPECT_NE(plat::FindNearestProcessExecutable("Drovenholm"), plat::FilePathToUtf8(game.exe()));

  game.Stop();
  EXPECT_NE(plat::FindNearestProcessExecutable("Drovenholm.exe"), plat::FilePathToUtf8(game.exe()));
  EXPECT_NE(qel::FindTeamPlanPath(), game.team_plan_path());
}

// The other match's game: started by another process that ends at once, so it is no child
// of the test (POSIX: a grandchild, re-parented; Windows: the child of a process that ended, the
// test's program started again to run GameFolderChild). Its process id, or -1.
#ifdef _WIN32
constexpr const char* kOtherGameVariable = "QEL_OTHER_MATCH_GAME";

// Run as that process, the variable naming the game's program: starts it outside any job of its
// own (so it outlives this process) and without a console (as GameProcess does: no console host
// holds the test runner's pipe), writes its pid beside it and ends.
TEST(GameFolderChild, StartsTheOtherMatchsGame) {
  const char* program = std::getenv(kOtherGameVariable);
  if (program == nullptr) GTEST_SKIP() << "only as a child";
  const fs::path exe = plat::FilePathFromUtf8(program);
  qel_test::ChildProcess game({.arguments = {"30"}, .program = exe, .creation_flags = DETACHED_PROCESS});
  if (!game.started()) std::_Exit(3);
  std::ofstream(exe.parent_path() / "pid.txt") << game.pid() << "\n";
  game.Close();  // left running: the other match's game
  std::_Exit(0);
}

int32_t StartOtherMatchGame(const fs::path& exe) {
  const int64_t code = qel_test::RunChild({.arguments = {"--gtest_filter=GameFolderChild.*"},
                                           .variable = kOtherGameVariable,
                                           .value = plat::FilePathToUtf8(exe),
                                           .quiet = true},
                                          20000);
  if (code != 0) return -1;
  int32_t pid = -1;
  std::ifstream(exe.parent_path() / "pid.txt") >> pid;
  return pid;
}
#else
int32_t StartOtherMatchGame(const fs::path& exe) {
  int report[2];
  if (pipe(report) != 0) return -1;
  pid_t middle = fork();
  if (middle < 0) return -1;
  if (middle == 0) {
    pid_t game = fork();
    if (game == 0) {
      close(report[0]);
      close(report[1]);
      execl(exe.c_str(), "Drovenholm.exe", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    (void)!write(report[1], &game, sizeof game);
    _exit(0);
  }
  close(report[1]);
  pid_t other = -1;
  if (read(report[0], &other, sizeof other) != static_cast<ssize_t>(sizeof other)) other = -1;
  close(report[0]);
  waitpid(middle, nullptr, 0);
  return static_cast<int32_t>(other);
}
#endif

// Two stand-in games: one started by another process (so it is no child of the test, and
// often has the lower process id), one the test's own child. The one in the test's own tree wins.
TEST(GameFolderTest, TheGameInTheOwnProcessTreeWinsOverAnotherMatch) {
  const qel_test::TempFolder temp("qel_game");
  const fs::path& folder = temp.path();
  fs::create_directories(folder / "other");
  const fs::path other_exe = folder / "other" / "Drovenholm.exe";
  ASSERT_TRUE(qel_game::InstallGameProgram(other_exe, nullptr));
  const int32_t other = StartOtherMatchGame(other_exe);
  ASSERT_GT(other, 0);

  auto wait_for = [](const fs::path& exe) {
    for (int i = 0; i < 400; ++i) {
      if (plat::FindNearestProcessExecutable("Drovenholm.exe") == plat::FilePathToUtf8(exe)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  // The other match's game runs (other matches on this machine may run games of their own).
  bool other_runs = false;
  for (int i = 0; i < 400 && !other_runs; ++i) {
    std::string path;
    std::error_code ec;
    other_runs =
        plat::ProcessExecutablePath(other, &path, 32768) && fs::equivalent(plat::FilePathFromUtf8(path), other_exe, ec);
    if (!other_runs) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(other_runs);

  qel_test::StandInGame own({.config_folder = false, .seconds = 30});
  EXPECT_TRUE(own.Start());
  EXPECT_TRUE(wait_for(own.exe()));
  EXPECT_EQ(qel::FindTeamPlanPath(), own.team_plan_path());

  own.Stop();
  const plat::ProcessHandle handle = plat::OpenProcessHandle(other);
  if (handle != plat::kNoProcessHandle) {
    plat::SignalProcess(handle, plat::ProcessSignal::kTerminate);
    plat::CloseProcessHandle(handle);
  }
  plat::WaitProcessExit(other, 5000);
  // Without its own game the test finds none of its own.
  EXPECT_NE(plat::FindNearestProcessExecutable("Drovenholm.exe"), plat::FilePathToUtf8(own.exe()));
}

TEST(GameFolderTest, ParentFolderOfEitherSeparator) {
  EXPECT_EQ(plat::ParentFolderOf("C:\\Games\\Drovenholm.exe"), "C:\\Games");
  EXPECT_EQ(plat::ParentFolderOf("/opt/game/Drovenholm.exe"), "/opt/game");
  EXPECT_EQ(plat::ParentFolderOf("Drovenholm.exe"), "");
  EXPECT_EQ(plat::ParentFolderOf("/Drovenholm.exe"), "");
}

}  // namespace
