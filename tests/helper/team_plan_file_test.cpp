#include "team_plan_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

namespace fs = std::filesystem;

namespace {

class TeamPlanFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_team_plan_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ / "QelTeamPlansPreferences.yaml";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Loads, edits, saves the way the helper does; returns the step that failed, or "ok".
  std::string Edit(const std::vector<std::string>& champs, const std::string& title = "T",
                   const std::string& set = "S") {
    TeamPlanFile file([this] { return "id-" + std::to_string(++ids_); });
    if (!file.Load(path_)) return "load";
    if (!file.SetTeamPlannerChamps(champs, title, set)) return "edit";
    if (!file.Save(path_)) return "save";
    return "ok";
  }
  YAML::Node Parsed() const { return YAML::LoadFile(path_.string()); }

  using TeamPlanFile = qel::TeamPlanFile;
  fs::path dir_;
  fs::path path_;
  int ids_ = 0;
};

std::string Team(const std::string& id, const std::string& title, std::vector<std::string> champs) {
  std::string t = "        - id: \"" + id + "\"\n          title: \"" + title + "\"\n          champions:\n";
  for (auto& c : champs) t += "            - championId: \"" + c + "\"\n";
  return t;
}

std::string Document(const std::string& teams, const std::string& set = "S") {
  return "other: {keep: 1}\nteam-data:\n  version: 3\n  data:\n    remindersEnabled: false\n    teamMap:\n      Z: {teams: []}\n      " +
         set + ":\n        remindedTeamId: \"\"\n        teams:\n" + teams;
}

std::vector<std::string> ChampsOf(const YAML::Node& team) {
  std::vector<std::string> out;
  for (const auto& slot : team["champions"]) out.push_back(slot["championId"].as<std::string>());
  return out;
}

YAML::Node Teams(const YAML::Node& doc, const std::string& set = "S") {
  return doc["team-data"]["data"]["teamMap"][set]["teams"];
}

TEST_F(TeamPlanFileTest, FullListShiftsDownAndDropsLast) {
  Write(Document(Team("A", "ta", {"a1", "a2"}) + Team("B", "tb", {"b1", "b2"}) + Team("C", "tc", {"c1", "c2"})));
  ASSERT_EQ(Edit({"n1", "n2", "n3"}, "New"), "ok");
  YAML::Node doc = Parsed();
  YAML::Node teams = Teams(doc);
  ASSERT_EQ(teams.size(), 3u);
  EXPECT_EQ(teams[0]["id"].as<std::string>(), "id-1");
  EXPECT_EQ(teams[0]["title"].as<std::string>(), "New");
  std::vector<std::string> first = {"n1", "n2", "n3", "", "", "", "", "", "", ""};
  EXPECT_EQ(ChampsOf(teams[0]), first);
  EXPECT_EQ(teams[1]["id"].as<std::string>(), "A");
  EXPECT_EQ(teams[1]["title"].as<std::string>(), "ta");
  EXPECT_EQ(ChampsOf(teams[1]), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(teams[2]["id"].as<std::string>(), "B");
  EXPECT_EQ(ChampsOf(teams[2]), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(doc["team-data"]["data"]["teamMap"]["S"]["remindedTeamId"].as<std::string>(), "id-1");
  EXPECT_TRUE(doc["team-data"]["data"]["remindersEnabled"].as<bool>());
  // Keys the edit does not touch survive.
  EXPECT_EQ(doc["other"]["keep"].as<int>(), 1);
  EXPECT_EQ(doc["team-data"]["version"].as<int>(), 3);
  EXPECT_TRUE(doc["team-data"]["data"]["teamMap"]["Z"]["teams"].IsSequence());
}

TEST_F(TeamPlanFileTest, FreePlaceTakesTheShiftAndLaterTeamsStay) {
  Write(Document(Team("A", "ta", {"a1", "a2", "a3"}) + Team("", "", {"", ""}) + Team("C", "tc", {"c1"})));
  ASSERT_EQ(Edit({"n1"}), "ok");
  YAML::Node teams = Teams(Parsed());
  // Team 0 keeps its three slots (no slot is added on this path).
  EXPECT_EQ(ChampsOf(teams[0]), (std::vector<std::string>{"n1", "", ""}));
  // Team 1 has two slots: it takes A's first two champions.
  EXPECT_EQ(teams[1]["id"].as<std::string>(), "A");
  EXPECT_EQ(ChampsOf(teams[1]), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(teams[2]["id"].as<std::string>(), "C");
  EXPECT_EQ(ChampsOf(teams[2]), (std::vector<std::string>{"c1"}));
}

TEST_F(TeamPlanFileTest, FreeFirstTeamMovesNothing) {
  Write(Document(Team("", "", {"x", "y"}) + Team("B", "tb", {"b1"})));
  ASSERT_EQ(Edit({"n1", "n2", "n3"}), "ok");
  YAML::Node teams = Teams(Parsed());
  EXPECT_EQ(ChampsOf(teams[0]), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(teams[1]["id"].as<std::string>(), "B");
}

TEST_F(TeamPlanFileTest, MissingFileAndEmptySetNameCreateTheWholePath) {
  ASSERT_EQ(Edit({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, "T", ""), "ok");
  YAML::Node doc = Parsed();
  YAML::Node teams = Teams(doc, "QelSet16");
  ASSERT_EQ(teams.size(), 1u);
  EXPECT_EQ(ChampsOf(teams[0]), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
  EXPECT_EQ(doc["team-data"]["data"]["teamMap"]["QelSet16"]["remindedTeamId"].as<std::string>(), "id-1");
  EXPECT_TRUE(doc["team-data"]["data"]["remindersEnabled"].as<bool>());
}

TEST_F(TeamPlanFileTest, EmptyOrCommentOnlyFileStartsEmpty) {
  for (const char* text : {"", "   \n", "# nothing here\n"}) {
    Write(text);
    EXPECT_EQ(Edit({"a"}), "ok") << text;
    EXPECT_EQ(Teams(Parsed()).size(), 1u);
  }
}

TEST_F(TeamPlanFileTest, RefusedEditsLeaveTheFileAsItWas) {
  const std::string full = Team("A", "ta", {"a1"});
  struct Case {
    const char* what;
    std::string text;
    const char* failed_step;
  } cases[] = {
      {"null champions on team 0", Document("        - id: A\n          title: t\n          champions: ~\n"), "edit"},
      {"team without id", Document("        - title: t\n          champions: []\n"), "edit"},
      {"id that is a map", Document("        - id: {x: 1}\n          title: t\n"), "edit"},
      {"moved team without title", Document("        - id: A\n          champions: [{championId: a}]\n" + full), "edit"},
      {"moved champion id that is a list", Document("        - id: A\n          title: t\n          champions: [{championId: [1]}]\n" + full), "edit"},
      {"teamMap is a text", "team-data:\n  data:\n    teamMap: hello\n", "edit"},
      {"teams is a map", "team-data:\n  data:\n    teamMap:\n      S:\n        teams: {a: 1}\n", "edit"},
      {"root is a text", "just text\n", "edit"},
      {"not YAML", "team-data: [unclosed\n  - : :\n", "load"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    EXPECT_EQ(Edit({"n"}), c.failed_step) << c.what;
    EXPECT_EQ(Read(), c.text) << c.what;
  }
}

TEST_F(TeamPlanFileTest, NullIdIsNotAFreePlace) {
  Write(Document("        - id: ~\n          title: t\n          champions: [{championId: a}]\n" + Team("B", "tb", {"b"})));
  // A null id reads as "null": the list is full, team 0 moves into team 1 carrying "null".
  ASSERT_EQ(Edit({"n"}), "ok");
  YAML::Node teams = Teams(Parsed());
  EXPECT_EQ(teams[1]["id"].as<std::string>(), "null");
}

TEST_F(TeamPlanFileTest, UnreadableFileFailsAndIsKept) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string text = Document(Team("A", "ta", {"a1"}));
  Write(text);
  fs::permissions(path_, fs::perms::none);
  EXPECT_EQ(Edit({"n"}), "load");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Read(), text);
}

TEST_F(TeamPlanFileTest, DirectoryInPlaceOfFileFailsLoad) {
  fs::create_directory(path_);
  EXPECT_EQ(Edit({"n"}), "load");
  fs::remove(path_);
}

TEST_F(TeamPlanFileTest, SaveIntoMissingFolderFailsAndCreatesNothing) {
  TeamPlanFile file([] { return std::string("x"); });
  fs::path missing = dir_ / "no" / "QelTeamPlansPreferences.yaml";
  ASSERT_TRUE(file.Load(missing));
  ASSERT_TRUE(file.SetTeamPlannerChamps({"a"}, "T", "S"));
  EXPECT_FALSE(file.Save(missing));
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(TeamPlanFileTest, WriteCutShortLeavesOldFileIntact) {
  // The child may write at most 64 bytes into any file: the new document is cut short in the
  // middle of its write, as when the process dies there.
  const std::string text = Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}));
  Write(text);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(Edit({"n1", "n2"}) == "save" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read(), text);
  for (auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "QelTeamPlansPreferences.yaml");
}

TEST_F(TeamPlanFileTest, SaveReplacesByRenameSoAnOpenReaderKeepsTheOldText) {
  const std::string text = Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}));
  Write(text);
  std::ifstream reader(path_, std::ios::binary);  // the game holding the old file open
  ASSERT_EQ(Edit({"n"}), "ok");
  std::string seen(std::istreambuf_iterator<char>(reader), {});
  EXPECT_EQ(seen, text);
  EXPECT_EQ(Teams(Parsed())[1]["id"].as<std::string>(), "A");
  for (auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "QelTeamPlansPreferences.yaml");
}

TEST(TeamIdTest, FormatIsLowerCaseGuid) {
  std::string a = qel::MakeTeamId();
  ASSERT_EQ(a.size(), 36u);
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-') << a;
    } else {
      EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'f')) << a;
    }
  }
  EXPECT_NE(a, qel::MakeTeamId());
}

}  // namespace
