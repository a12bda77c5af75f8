// The game's folder, found from its running process by name (machine-wide: runs under the lock).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process_snapshot.h"
#include "team_plan_file.h"

namespace fs = std::filesystem;

namespace {

TEST(GameFolderTest, FoundFromTheRunningProcessAndMissingWithoutIt) {
  EXPECT_FALSE(qel::FindTeamPlanPath().has_value());
  EXPECT_FALSE(plat::FindProcessExecutable("Drovenholm.exe").has_value());

  char tmpl[] = "/tmp/qel_game_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path folder = tmpl;
  fs::copy_file("/bin/sleep", folder / "Drovenholm.exe");
  fs::copy_file("/bin/sleep", folder / "drovenholm.exe");  // another case is another name
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl((folder / "Drovenholm.exe").c_str(), "Drovenholm.exe", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::optional<std::string> exe;
  for (int i = 0; i < 200 && !exe; ++i) {
    exe = plat::FindProcessExecutable("Drovenholm.exe");
    if (!exe) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(*exe, (folder / "Drovenholm.exe").string());
  EXPECT_EQ(qel::FindTeamPlanPath(), folder / "Config" / "QelTeamPlansPreferences.yaml");
  EXPECT_FALSE(plat::FindProcessExecutable("Drovenholm").has_value());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(qel::FindTeamPlanPath().has_value());
  fs::remove_all(folder);
}

TEST(GameFolderTest, ParentFolderOfEitherSeparator) {
  EXPECT_EQ(plat::ParentFolderOf("C:\\Games\\Drovenholm.exe"), "C:\\Games");
  EXPECT_EQ(plat::ParentFolderOf("/opt/game/Drovenholm.exe"), "/opt/game");
  EXPECT_EQ(plat::ParentFolderOf("Drovenholm.exe"), "");
  EXPECT_EQ(plat::ParentFolderOf("/Drovenholm.exe"), "");
}

}  // namespace
