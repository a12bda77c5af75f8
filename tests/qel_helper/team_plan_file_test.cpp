// The team-plan file's load, edit and save, in a folder named with Chinese characters. The
// POSIX cases of a file the save may not write (permission bits, another user's file, a write
// cut short by a file-size limit) have Windows forms: the read-only attribute, a DACL that
// denies this user, and a second handle that holds the file open without delete sharing.
#include "match_system.h"
#include "team_plan_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/user_identity.h"
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

// Runs python3 with the script and its files; its output, "unavailable\n" where there is none.
std::string RunPython(const fs::path& script, const std::vector<fs::path>& files) {
#ifdef _WIN32
  (void)script;
  (void)files;
  return "unavailable\n";
#else
  std::string command = "python3 '" + script.string() + "'";
  for (const fs::path& file : files) command += " '" + file.string() + "'";
  command += " 2>&1";
  std::string result;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) result += buffer;
    pclose(pipe);
  }
  return result;
#endif
}

#ifdef _WIN32
// Adds an ACE to the file's DACL that denies this user `access`; the file's owner (this user)
// may still change the DACL, which Allow() does to undo it.
bool DenyCurrentUser(const fs::path& file, DWORD access) {
  std::vector<uint8_t> sid = plat::win::CurrentUserSid();
  if (sid.empty()) return false;
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions = access;
  deny.grfAccessMode = DENY_ACCESS;
  deny.grfInheritance = NO_INHERITANCE;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.TrusteeType = TRUSTEE_IS_USER;
  deny.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
  PACL new_dacl = nullptr;
  bool ok = SetEntriesInAclW(1, &deny, old_dacl, &new_dacl) == ERROR_SUCCESS;
  if (ok) {
    ok = SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, new_dacl, nullptr) == ERROR_SUCCESS;
  }
  LocalFree(new_dacl);
  LocalFree(descriptor);
  return ok;
}

// Gives the file a DACL that lets everyone in again.
void Allow(const fs::path& file) {
  SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr);
}

// Whether this user's opens of the file for `access` are refused now. When they are not (wine,
// for one, may keep no file DACLs), the file is allowed again (Allow) and the case is to be
// skipped with kDaclNotKept.
bool OpenIsRefused(const fs::path& file, DWORD access) {
  HANDLE h = CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) return true;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  Allow(file);
  return false;
}
constexpr const char* kDaclNotKept = "the system let this user open the file despite the DACL (wine does here)";
#endif

class TeamPlanFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Players' game folders often sit below a profile folder with a Chinese name (张三).
    ASSERT_TRUE(fs::create_directories(dir_));
    path_ = dir_ / "QelTeamPlansPreferences.yaml";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
  }
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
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
  // Through the file's own name: YAML::LoadFile takes a narrow name, which Windows reads in its
  // code page.
  YAML::Node Parsed() const { return YAML::Load(Read()); }
  // Every scalar (and key) of the file that a typed YAML 1.1 reader (PyYAML's safe loader)
  // takes for something other than a text, as "path type" lines; "unavailable" without it.
  std::string NonTexts() const {
    const fs::path script = dir_ / "non_texts.py";
    std::ofstream(script) << R"(import sys
try:
    import yaml
except ImportError:
    print("unavailable"); sys.exit(0)
out = []
def walk(n, p):
    if isinstance(n, dict):
        for k, v in n.items():
            if not isinstance(k, str): out.append(p + "/" + str(k) + " key-" + type(k).__name__)
            walk(v, p + "/" + str(k))
    elif isinstance(n, list):
        for i, v in enumerate(n): walk(v, p + "/" + str(i))
    elif not isinstance(n, str):
        out.append(p + " " + type(n).__name__)
walk(yaml.safe_load(open(sys.argv[1])), "")
print("\n".join(out))
)";
    return RunPython(script, {path_});
  }

  using TeamPlanFile = qel::TeamPlanFile;
  qel_test::TempFolder temp_{"qel_team_plan"};
  const fs::path dir_ = temp_.path() / fs::path(u8"\u65b9\u6848_\u5f20\u4e09");  // 方案_张三
  fs::path path_;
  int ids_ = 0;
};

std::string Team(const std::string& id, const std::string& title, std::vector<std::string> champs) {
  std::string t = "        - id: \"" + id + "\"\n          title: \"" + title + "\"\n          champions:\n";
  for (auto& c : champs) t += "            - championId: \"" + c + "\"\n";
  return t;
}

std::string Document(const std::string& teams, const std::string& set = "S") {
  return "other: {keep: 1}\nteam-data:\n  version: 3\n  data:\n    remindersEnabled: false\n    teamMap:\n      Z: "
         "{teams: []}\n      " +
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

// The game may live below a folder with Chinese characters: load, the
// write-protection check, the temporary file and its rename all take the name.
TEST_F(TeamPlanFileTest, EditInAFolderWithChineseCharacters) {
  const fs::path config = dir_ / fs::path(u8"qel_\u5f20\u4e09") / "Config";
  ASSERT_TRUE(fs::create_directories(config));
  path_ = config / "QelTeamPlansPreferences.yaml";
  Write(Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}) + Team("C", "tc", {"c1"})));
  ASSERT_EQ(Edit({"n1", "n2"}, "New"), "ok");
  ASSERT_EQ(Edit({"m1"}, "Next"), "ok");
  YAML::Node teams = Teams(YAML::Load(Read()));
  ASSERT_EQ(teams.size(), 3u);
  EXPECT_EQ(teams[0]["title"].as<std::string>(), "Next");
  EXPECT_EQ(teams[1]["title"].as<std::string>(), "New");
  EXPECT_EQ(teams[2]["id"].as<std::string>(), "A");
  // Nothing but the file is left in the folder.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(config)) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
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
      {"moved team without title", Document("        - id: A\n          champions: [{championId: a}]\n" + full),
       "edit"},
      {"moved champion id that is a list",
       Document("        - id: A\n          title: t\n          champions: [{championId: [1]}]\n" + full), "edit"},
      {"teamMap is a text", "team-data:\n  data:\n    teamMap: hello\n", "edit"},
      {"teams is a map", "team-data:\n  data:\n    teamMap:\n      S:\n        teams: {a: 1}\n", "edit"},
      {"root is a text", "just text\n", "edit"},
      {"not YAML", "team-data: [unclosed\n  - : :\n", "load"},
      {"data is a list", "team-data: {data: [a, b]}\n", "edit"},
      {"root is a list", "[a, b]\n", "edit"},
      {"set is a list", "team-data:\n  data:\n    teamMap:\n      S: [x]\n", "edit"},
      {"team is a list", Document("        - [a, b]\n"), "edit"},
      {"moved-to team is a list", Document(full + "        - [a, b]\n"), "edit"},
      {"champion slot is a list", Document("        - id: ''\n          title: t\n          champions: [[a]]\n"),
       "edit"},
      {"data is its own parent", "team-data: &a {data: *a}\n", "edit"},
      {"teams holds itself", "team-data:\n  data:\n    teamMap:\n      S:\n        teams: &t [*t]\n", "edit"},
      {"champions shared by two teams",
       Document("        - id: A\n          title: t\n          champions: &c [{championId: a}]\n"
                "        - id: B\n          title: t\n          champions: *c\n"),
       "edit"},
      {"title shared with another key",
       "x: &t shared\n" + Document("        - id: A\n          title: *t\n          champions: []\n" + full), "edit"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    EXPECT_EQ(Edit({"n"}), c.failed_step) << c.what;
    EXPECT_EQ(Read(), c.text) << c.what;
  }
}

TEST_F(TeamPlanFileTest, NullIdIsNotAFreePlace) {
  Write(Document("        - id: ~\n          title: t\n          champions: [{championId: a}]\n" +
                 Team("B", "tb", {"b"})));
  // A null id reads as "null": the list is full, team 0 moves into team 1 carrying "null".
  ASSERT_EQ(Edit({"n"}), "ok");
  YAML::Node teams = Teams(Parsed());
  EXPECT_EQ(teams[1]["id"].as<std::string>(), "null");
}

TEST_F(TeamPlanFileTest, UnreadableFileFailsAndIsKept) {
  const std::string text = Document(Team("A", "ta", {"a1"}));
  Write(text);
#ifdef _WIN32
  // A DACL that denies this user reading.
  ASSERT_TRUE(DenyCurrentUser(path_, FILE_READ_DATA));
  if (!OpenIsRefused(path_, GENERIC_READ)) GTEST_SKIP() << kDaclNotKept;
  EXPECT_EQ(Edit({"n"}), "load");
  Allow(path_);
#else
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  fs::permissions(path_, fs::perms::none);
  EXPECT_EQ(Edit({"n"}), "load");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
#endif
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

#ifdef _WIN32
// The replace cannot take a file that a second handle holds open without delete sharing (the
// game reading it with the C runtime): the save tries again for a bounded time, then fails,
// keeps the old file and leaves no temporary file; once the handle goes, the edit goes through.
TEST_F(TeamPlanFileTest, FileHeldOpenWithoutDeleteSharingFailsTheSaveAndIsKept) {
  const std::string text = Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}));
  Write(text);
  HANDLE held = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  const auto start = std::chrono::steady_clock::now();
  const std::string step = Edit({"n1", "n2"});
  const auto took = std::chrono::steady_clock::now() - start;
  CloseHandle(held);
  EXPECT_EQ(step, "save");
  EXPECT_GE(took, std::chrono::milliseconds(400));  // it did try again
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  EXPECT_EQ(Read(), text);
  for (auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "QelTeamPlansPreferences.yaml");
  EXPECT_EQ(Edit({"n"}), "ok");
  EXPECT_EQ(Teams(Parsed())[1]["id"].as<std::string>(), "A");
}

// What a save killed in its write leaves behind, a cut-off temporary file beside the old one,
// is no obstacle to the next save, and the old file is whole until then.
TEST_F(TeamPlanFileTest, TemporaryFileOfAKilledSaveIsNoObstacle) {
  const std::string text = Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}));
  Write(text);
  std::ofstream(dir_ / "QelTeamPlansPreferences.yaml.tmp-0badf00d", std::ios::binary) << text.substr(0, 64);
  EXPECT_EQ(Read(), text);
  EXPECT_EQ(Edit({"n"}), "ok");
  EXPECT_EQ(Teams(Parsed())[1]["id"].as<std::string>(), "A");
}
#else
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

TEST_F(TeamPlanFileTest, ProcessKilledInTheWriteLeavesOldFileIntact) {
  // Past 64 bytes the write raises SIGXFSZ, which ends the child in the middle of the save.
  const std::string text = Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}));
  Write(text);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    Edit({"n1", "n2"});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(Read(), text);
  EXPECT_EQ(Edit({"n"}), "ok");  // a temporary file left by the killed save is no obstacle
  EXPECT_EQ(Teams(Parsed())[1]["id"].as<std::string>(), "A");
}

#endif

TEST_F(TeamPlanFileTest, SaveReplacesByRenameSoAnOpenReaderKeepsTheOldText) {
  const std::string text = Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}));
  Write(text);
#ifdef _WIN32
  // There a file held open cannot be replaced (FileHeldOpenWithoutDeleteSharingFailsTheSaveAndIsKept):
  // the game reads the old text and lets the file go within the save's retries, which then
  // replace it.
  HANDLE reader = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  std::string seen(text.size() + 16, '\0');
  DWORD got = 0;
  const BOOL read = ReadFile(reader, seen.data(), static_cast<DWORD>(seen.size()), &got, nullptr);
  std::thread game([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseHandle(reader);
  });
  const std::string step = Edit({"n"});
  game.join();
  ASSERT_EQ(step, "ok");
  ASSERT_TRUE(read);
  seen.resize(got);
#else
  std::ifstream reader(path_, std::ios::binary);  // the game holding the old file open
  ASSERT_EQ(Edit({"n"}), "ok");
  std::string seen(std::istreambuf_iterator<char>(reader), {});
#endif
  EXPECT_EQ(seen, text);
  EXPECT_EQ(Teams(Parsed())[1]["id"].as<std::string>(), "A");
  for (auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "QelTeamPlansPreferences.yaml");
}

TEST_F(TeamPlanFileTest, TextsStayTextsForTypedReaders) {
  Write(
      "build: \"007\"\nautosave: 'yes'\nsince: \"2024-01-01\"\nhex: \"0x1F\"\nnul: \"~\"\nempty: \"\"\ncount: 7\n"
      "\"5\": five\nanchored: &a {k: \"1\", l: [x, \"2\"]}\nagain: *a\n"
      "team-data:\n  version: 3\n  data:\n    remindersEnabled: \"false\"\n    teamMap:\n      S:\n        teams:\n"
      "          - id: \"0042\"\n            title: \"123\"\n"
      "            champions: [{championId: \"12\"}, {championId: \"true\"}]\n"
      "          - id: B\n            title: tb\n            champions:\n              - championId: b1\n");
  ASSERT_EQ(Edit({"12", "yes", "1e3"}, "2024"), "ok");
  ASSERT_EQ(Edit({"7"}, "no", "16"), "ok");  // a new set whose name looks like a number

  YAML::Node doc = Parsed();
  EXPECT_EQ(doc["build"].as<std::string>(), "007");
  EXPECT_EQ(doc["nul"].as<std::string>(), "~");
  EXPECT_TRUE(doc["nul"].IsScalar());
  EXPECT_EQ(doc["5"].as<std::string>(), "five");
  EXPECT_EQ(doc["again"]["l"][1].as<std::string>(), "2");
  EXPECT_TRUE(doc["again"].is(doc["anchored"]));  // still one node behind an anchor
  YAML::Node teams = Teams(doc);
  EXPECT_EQ(teams[0]["title"].as<std::string>(), "2024");
  EXPECT_EQ(ChampsOf(teams[0]), (std::vector<std::string>{"12", "yes", "1e3", "", "", "", "", "", "", ""}));
  EXPECT_EQ(teams[1]["id"].as<std::string>(), "0042");
  EXPECT_EQ(teams[1]["title"].as<std::string>(), "123");
  EXPECT_EQ(ChampsOf(teams[1]), (std::vector<std::string>{"12"}));
  EXPECT_EQ(Teams(doc, "16")[0]["title"].as<std::string>(), "no");
  EXPECT_TRUE(doc["team-data"]["data"]["remindersEnabled"].as<bool>());

  const std::string non_texts = NonTexts();
  if (non_texts == "unavailable\n") GTEST_SKIP() << "no YAML 1.1 reader (python3-yaml) on this machine";
  EXPECT_EQ(non_texts, "/count int\n/team-data/version int\n/team-data/data/remindersEnabled bool\n");
}

TEST_F(TeamPlanFileTest, UntouchedKeysReadBackTheSame) {
  const std::string other =
      "other:\n  block: |\n    line one\n    line two\n  folded: >\n    a\n    b\n  tagged: !!str 12\n"
      "  nothing: ~\n  empty_map: {}\n  empty_list: []\n  anchors: {a: &s \"09\", b: *s, c: &m [1, \"1\"], d: *m}\n"
      "  keys: {\"true\": 1, 'null': 2, \"3\": three}\n  spaced: \"tab\\there \\\"quoted\\\" h\\u00e9\"\n"
      "  float: 1.5e3\n  octal_text: \"0o17\"\n  time: \"12:30:00\"\n  plain: [yes, 010, 2024-01-01, ~]\n";
  Write(other +
        Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"})).substr(std::string("other: {keep: 1}\n").size()));
  const fs::path before = dir_ / "before.yaml";
  fs::copy_file(path_, before);
  ASSERT_EQ(Edit({"n"}), "ok");

  YAML::Node was = YAML::Load(qel_test::ReadWholeFile(before))["other"];
  YAML::Node now = Parsed()["other"];
  EXPECT_EQ(YAML::Dump(now), YAML::Dump(was));
  EXPECT_TRUE(now["anchors"]["b"].is(now["anchors"]["a"]));
  EXPECT_EQ(now["spaced"].as<std::string>(), "tab\there \"quoted\" h\xc3\xa9");

  const fs::path script = dir_ / "same.py";
  std::ofstream(script)
      << "import sys\ntry:\n    import yaml\nexcept ImportError:\n    print('unavailable'); sys.exit(0)\n"
         "a = yaml.safe_load(open(sys.argv[1]))['other']\nb = yaml.safe_load(open(sys.argv[2]))['other']\n"
         "print('same' if a == b else repr(a) + ' != ' + repr(b))\n";
  const std::string result = RunPython(script, {before, path_});
  if (result == "unavailable\n") GTEST_SKIP() << "no YAML 1.1 reader (python3-yaml) on this machine";
  EXPECT_EQ(result, "same\n");
}

TEST_F(TeamPlanFileTest, SaveKeepsTheFileMode) {
  Write(Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"})));
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  // As the system reports it: 0600 on POSIX; on Windows, where only the read-only attribute
  // is a mode, read and write for all.
  const fs::perms mode = fs::status(path_).permissions();
#ifndef _WIN32
  ASSERT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
#endif
  ASSERT_EQ(Edit({"n"}), "ok");
  EXPECT_EQ(fs::status(path_).permissions(), mode);
  EXPECT_EQ(Teams(Parsed())[1]["id"].as<std::string>(), "A");
}

TEST_F(TeamPlanFileTest, SaveWritesThroughLinksToTheirTarget) {
  for (const bool relative : {false, true}) {
    fs::create_directories(dir_ / "real");
    const fs::path target = dir_ / "real" / "plans.yaml";
    std::ofstream(target, std::ios::binary) << Document(Team("A", "ta", {"a1"}) + Team("B", "tb", {"b1"}));
    std::error_code ec;
    fs::create_symlink(relative ? fs::path("real/plans.yaml") : target, path_, ec);
#ifdef _WIN32
    if (ec) GTEST_SKIP() << "no symbolic link here (wine makes none; Windows only with a privilege): " << ec.message();
#endif
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(Edit({"n"}), "ok") << relative;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path_))) << relative;
    EXPECT_EQ(Teams(YAML::Load(qel_test::ReadWholeFile(target)))[1]["id"].as<std::string>(), "A") << relative;
    for (auto& e : fs::directory_iterator(dir_ / "real")) EXPECT_EQ(e.path().filename(), "plans.yaml");
    fs::remove(path_);
    fs::remove_all(dir_ / "real");
  }
}

TEST_F(TeamPlanFileTest, ReadOnlyFileIsRefusedAndKept) {
  // No write bit for anyone: refused for every user, root included.
  const std::string text = Document(Team("A", "ta", {"a1"}));
  Write(text);
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Edit({"n"}), "save");
  EXPECT_EQ(Read(), text);
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
  // There the mode is the read-only attribute.
  const DWORD attributes = GetFileAttributesW(path_.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
#endif
}

TEST_F(TeamPlanFileTest, FileOfAnotherUserIsRefused) {
  const std::string text = Document(Team("A", "ta", {"a1"}));
  Write(text);
#ifdef _WIN32
  // Writable for others, not for this user: a DACL that denies this user writing.
  ASSERT_TRUE(DenyCurrentUser(path_, FILE_WRITE_DATA | FILE_APPEND_DATA));
  if (!OpenIsRefused(path_, GENERIC_WRITE)) GTEST_SKIP() << kDaclNotKept;
  EXPECT_EQ(Edit({"n"}), "save");
  Allow(path_);
#else
  if (geteuid() == 0) GTEST_SKIP() << "root may write a file with any write bit";
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_write | fs::perms::others_write);
  EXPECT_EQ(Edit({"n"}), "save");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(Read(), text);
}

TEST_F(TeamPlanFileTest, SaveLargerThanTheLoadLimitIsRefused) {
  const std::string text = Document(Team("A", "ta", {"a1"}));
  Write(text);
  EXPECT_EQ(Edit({"n"}, std::string(TeamPlanFile::kMaxFileBytes, 'x')), "save");
  EXPECT_EQ(Read(), text);
  EXPECT_EQ(Edit({"n"}, std::string(1000, 'x')), "ok");
}

// Bytes the allocator hands out at the moment (the stand-in host's heap figure).
size_t AllocatedBytes() { return static_cast<size_t>(qel_host::HeapInUseKb()) * 1024; }

TEST_F(TeamPlanFileTest, RepeatedSavesKeepNoEarlierDocument) {
  // About 27 KB: 60 teams of ten champions each.
  std::string teams;
  for (int i = 0; i < 60; ++i) {
    std::vector<std::string> champs;
    for (int j = 0; j < 10; ++j) champs.push_back("c" + std::to_string(i * 10 + j));
    teams += Team("T" + std::to_string(i), "title " + std::to_string(i), champs);
  }
  Write(Document(teams));
  ASSERT_GT(fs::file_size(path_), 20000u);
  TeamPlanFile file([] { return std::string("00000000-0000-4000-8000-000000000000"); });
  auto cycle = [&] { return file.Load(path_) && file.SetTeamPlannerChamps({"a", "b"}, "T", "S") && file.Save(path_); };
  ASSERT_TRUE(cycle());
  const size_t after_one = AllocatedBytes();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(cycle());
  const size_t after_many = AllocatedBytes();
  // One document of this file takes well over 100 KB; forty kept ones would show.
  EXPECT_LT(after_many, after_one + 64 * 1024) << after_one << " -> " << after_many;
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
