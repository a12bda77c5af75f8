// The game's folder, found from its running process by name (machine-wide: runs under the lock).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process_snapshot.h"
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
  EXPECT_EQ(plat::FindNearestProcessExecutable("Drovenholm.exe"), game.exe().string());
  EXPECT_EQ(plat::FindNearestProcessExecutable("drovenholm.exe"), other_case.exe().string());
  EXPECT_EQ(qel::FindTeamPlanPath(), game.folder() / "Config" / "QelTeamPlansPreferences.yaml");
  EXPECT_NE(plat::FindNearestProcessExecutable("Drovenholm"), game.exe().string());

  game.Stop();
  EXPECT_NE(plat::FindNearestProcessExecutable("Drovenholm.exe"), game.exe().string());
  EXPECT_NE(qel::FindTeamPlanPath(), game.team_plan_path());
}

// Two stand-in games: one started by another process (so it is no child of the test, and
// has the lower process id), one the test's own child. The one in the test's own tree wins.
TEST(GameFolderTest, TheGameInTheOwnProcessTreeWinsOverAnotherMatch) {
  const qel_test::TempFolder temp("qel_game");
  const fs::path& folder = temp.path();
  fs::create_directories(folder / "other");
  fs::copy_file("/bin/sleep", folder / "other" / "Drovenholm.exe");

  // The other match's game: a grandchild whose parent ends at once, so it is re-parented.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t middle = fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    pid_t game = fork();
    if (game == 0) {
      close(report[0]);
      close(report[1]);
      execl((folder / "other" / "Drovenholm.exe").c_str(), "Drovenholm.exe", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    (void)!write(report[1], &game, sizeof game);
    _exit(0);
  }
  close(report[1]);
  pid_t other = -1;
  ASSERT_EQ(read(report[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
  close(report[0]);
  waitpid(middle, nullptr, 0);

  auto wait_for = [](const fs::path& exe) {
    for (int i = 0; i < 400; ++i) {
      if (plat::FindNearestProcessExecutable("Drovenholm.exe") == exe.string()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  // The other match's game runs (other matches on this machine may run games of their own).
  bool other_runs = false;
  for (int i = 0; i < 400 && !other_runs; ++i) {
    std::error_code ec;
    other_runs = fs::read_symlink("/proc/" + std::to_string(other) + "/exe", ec) == folder / "other" / "Drovenholm.exe";
    if (!other_runs) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(other_runs);

  qel_test::StandInGame own({.config_folder = false, .seconds = 30});
  EXPECT_TRUE(own.Start());
  EXPECT_TRUE(wait_for(own.exe()));
  EXPECT_EQ(qel::FindTeamPlanPath(), own.team_plan_path());

  own.Stop();
  kill(other, SIGKILL);
  // Without its own game the test finds none of its own.
  EXPECT_NE(plat::FindNearestProcessExecutable("Drovenholm.exe"), own.exe().string());
}

TEST(GameFolderTest, ParentFolderOfEitherSeparator) {
  EXPECT_EQ(plat::ParentFolderOf("C:\\Games\\Drovenholm.exe"), "C:\\Games");
  EXPECT_EQ(plat::ParentFolderOf("/opt/game/Drovenholm.exe"), "/opt/game");
  EXPECT_EQ(plat::ParentFolderOf("Drovenholm.exe"), "");
  EXPECT_EQ(plat::ParentFolderOf("/Drovenholm.exe"), "");
}

}  // namespace
