// Whole matches through the real qel_helper.so, played by the stand-in host: a stand-in game
// process "Drovenholm.exe", both pipe peers and the page through the function table.
#include <gtest/gtest.h>
#include <json/json.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Played {
  int status = -1;
  std::vector<Json::Value> events;

  std::vector<Json::Value> Of(const std::string& kind) const {
    std::vector<Json::Value> out;
    for (const auto& e : events)
      if (e["kind"].asString() == kind) out.push_back(e);
    return out;
  }
  std::vector<uint32_t> CompanionCommands() const {
    std::vector<uint32_t> out;
    for (const auto& e : Of("companion_recv")) out.push_back(e["cmd"].asUInt());
    return out;
  }
  // The reply bodies of one service, in order.
  std::vector<std::string> Replies(const std::string& service) const {
    std::vector<std::string> out;
    for (const auto& e : Of("page_reply"))
      if (e["service"].asString() == service) out.push_back(e["body"].asString());
    return out;
  }
  bool Shown(const std::string& window) const {
    for (const auto& e : Of("show"))
      if (e["window"].asString() == window && e["shown"].asBool()) return true;
    return false;
  }
};

class MatchTest : public ::testing::Test {
 protected:
  Played Play(const std::string& scenario_text, bool frame_times = false) {
    const fs::path scenario = dir_ / "scenario.yaml";
    std::ofstream(scenario) << scenario_text;
    return PlayFile(scenario.string(), frame_times);
  }
  Played PlayFile(const std::string& scenario_path, bool frame_times = false) {
    qel_host::MatchOptions options;
    options.frame_times = frame_times;
    options.module_path = QEL_HELPER_MODULE;
    options.scenario_path = scenario_path;
    options.transcript_path = (dir_ / "transcript.jsonl").string();
    options.cleanup = true;
    options.quiet = true;
    const int status = qel_host::RunMatch(options);
    Played run = Read(options.transcript_path);
    run.status = status;
    return run;
  }
  static Played Read(const std::string& path) {
    Played run;
    std::ifstream in(path);
    Json::CharReaderBuilder builder;
    for (std::string line; std::getline(in, line);) {
      Json::Value value;
      std::string errors;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors)) << line;
      run.events.push_back(value);
    }
    return run;
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  qel_test::TempFolder temp_{"qel_match_test"};
  const fs::path dir_ = temp_.path();
};

YAML::Node FirstTeam(const Json::Value& team_plan_event, const std::string& set = "QelSet16") {
  YAML::Node doc = YAML::Load(team_plan_event["yaml"].asString());
  return doc["team-data"]["data"]["teamMap"][set]["teams"][0];
}

std::vector<std::string> Champions(const YAML::Node& team) {
  std::vector<std::string> out;
  for (const auto& slot : team["champions"]) {
    std::string id = slot["championId"].as<std::string>();
    if (!id.empty()) out.push_back(id);
  }
  return out;
}

TEST_F(MatchTest, BuiltInMatchAppliesThePlanByLevel) {
  qel_host::MatchOptions options;
  options.module_path = QEL_HELPER_MODULE;
  options.transcript_path = (dir_ / "transcript.jsonl").string();
  options.cleanup = true;
  options.quiet = true;
  ASSERT_EQ(qel_host::RunMatch(options), 0);
  Played run = Read(options.transcript_path);
  std::vector<std::string> titles;
  for (const auto& e : run.Of("team_plan")) titles.push_back(FirstTeam(e)["title"].as<std::string>());
  EXPECT_EQ(titles, (std::vector<std::string>{"Storm rush【S3】 - 前期", "Storm rush【S3】 - 中期",
                                              "Storm rush【S3】 - 后期"}));
  EXPECT_TRUE(run.Shown("panel"));
}

const char* kPlanScenario = R"(team_plans: %TEAM_PLANS%
files:
  qel_lineup.txt: "34"
  lmdebug.txt: "[Merrow]\nWebMode=2\n"
steps:
  - page: {listen: Msg_QelHelper_NotifyLevelUp}
  - page: {listen: Msg_QelHelper_NoticeLoginTicket}
  - frames: 25
  - companion: {cmd: 1}
  - companion: {cmd: 2}
  - page:
      call: Srv_QelHelper_SetTeamPlannerNew
      body: {teamName: "Rush【A】 extra", levels: [5, 7, 9], armies: [[a1, a2], [b1, b2, b3], [c1]]}
  - frames: 25
  - companion: {cmd: 3, mode: 9, map: 1, queue: 1100}
  - frames: 25
  - companion: {cmd: 5}
  - frames: 25
  - companion: {cmd: 9, current: 5, last: 4}
  - frames: 25
  - companion: {cmd: 9, current: 6, last: 5}
  - frames: 25
  - companion: {cmd: 14}
  - frames: 25
  - companion: {cmd: 9, current: 7, last: 6}
  - frames: 25
  - companion: {cmd: 13, level: 9}
  - frames: 25
)";

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  return text.replace(text.find(what), what.size(), with);
}

TEST_F(MatchTest, PlanByLevelWritesTheArmyOfEachStage) {
  const std::string plans = WriteFile("plans.yaml", R"(team-data:
  data:
    teamMap:
      QelSet16:
        teams:
          - {id: X, title: old, champions: [{championId: x1}, {championId: x2}]}
          - {id: Y, title: older, champions: [{championId: y1}]}
)");
  Played run = Play(Replace(kPlanScenario, "%TEAM_PLANS%", plans));
  ASSERT_EQ(run.status, 0);

  // The plan is only stored before the served mode: the close answer (5) after it writes army
  // 0; level 5 writes army 1; level 6 keeps it; after the game's own edit (14) level 7 writes
  // nothing; the level answer (13) still notifies the page.
  auto plans_written = run.Of("team_plan");
  ASSERT_EQ(plans_written.size(), 2u);
  YAML::Node first = FirstTeam(plans_written[0]);
  EXPECT_EQ(first["title"].as<std::string>(), "Rush【A】 - 前期");
  EXPECT_EQ(Champions(first), (std::vector<std::string>{"a1", "a2"}));
  YAML::Node second = FirstTeam(plans_written[1]);
  EXPECT_EQ(second["title"].as<std::string>(), "Rush【A】 - 中期");
  EXPECT_EQ(Champions(second), (std::vector<std::string>{"b1", "b2", "b3"}));
  YAML::Node doc = YAML::Load(plans_written[1]["yaml"].asString());
  YAML::Node teams = doc["team-data"]["data"]["teamMap"]["QelSet16"]["teams"];
  EXPECT_EQ(teams[1]["title"].as<std::string>(), "Rush【A】 - 前期");
  EXPECT_EQ(doc["team-data"]["data"]["teamMap"]["QelSet16"]["remindedTeamId"].as<std::string>(),
            second["id"].as<std::string>());

  EXPECT_EQ(run.CompanionCommands(), (std::vector<uint32_t>{4, 6, 6}));
  EXPECT_EQ(run.Replies("Srv_QelHelper_SetTeamPlannerNew"),
            (std::vector<std::string>{
                "{\"armies\":[[\"a1\",\"a2\"],[\"b1\",\"b2\",\"b3\"],[\"c1\"]],\"levels\":[5,7,9],\"retCode\":0,"
                "\"teamName\":\"Rush【A】 extra\"}\n"}));

  std::vector<std::string> level_ups;
  for (const auto& e : run.Of("page_notify"))
    if (e["name"].asString() == "Msg_QelHelper_NotifyLevelUp") level_ups.push_back(e["body"].asString());
  EXPECT_EQ(level_ups, (std::vector<std::string>{
                           "{\"current_level\":5,\"last_level\":4}\n", "{\"current_level\":6,\"last_level\":5}\n",
                           "{\"current_level\":7,\"last_level\":6}\n", "{\"current_level\":9,\"last_level\":8}\n"}));

  auto navigations = run.Of("navigate");
  ASSERT_EQ(navigations.size(), 1u);
  const std::string url = navigations[0]["url"].asString();
  EXPECT_EQ(url.rfind("https://test-guide.", 0), 0u) << url;
  EXPECT_NE(url.find("#/ingame-qel/lineup?game_mode=1100&set_lineup_id=34"), std::string::npos) << url;

  // The ticket reaches the page only in its notification, never the console.
  for (const auto& e : run.Of("console")) EXPECT_EQ(e["text"].asString().find("ticket>"), std::string::npos);
}

TEST_F(MatchTest, SingleLineupAnswersRetCodeAndFailsSafely) {
  const std::string broken = WriteFile("broken.yaml", "team-data: [unclosed\n  - : :\n");
  const std::string scenario = R"(team_plans: %TEAM_PLANS%
steps:
  - frames: 3
  - page: {call: Srv_QelHelper_SetTeamPlanner, body: {champs: [a, b], team_name: T}}
  - companion: {cmd: 3, mode: 8, map: 22, queue: 5}
  - frames: 25
  - page: {call: Srv_QelHelper_SetTeamPlanner, body: {champs: [a, b], team_name: T}}
  - page: {call: Srv_QelHelper_ClearTeamPlanner, body: "not json"}
  - frames: 25
)";
  // A file that is not YAML: the write fails (-1), no formation is requested, the file stays.
  Played bad = Play(Replace(scenario, "%TEAM_PLANS%", broken));
  ASSERT_EQ(bad.status, 0);
  EXPECT_EQ(bad.Replies("Srv_QelHelper_SetTeamPlanner"),
            (std::vector<std::string>{"{\"champs\":[\"a\",\"b\"],\"retCode\":0,\"team_name\":\"T\"}\n",
                                      "{\"champs\":[\"a\",\"b\"],\"retCode\":-1,\"team_name\":\"T\"}\n"}));
  EXPECT_TRUE(bad.Of("team_plan").empty());
  // Only the clear request asks for the formation.
  EXPECT_EQ(bad.CompanionCommands(), (std::vector<uint32_t>{6}));
  EXPECT_EQ(bad.Replies("Srv_QelHelper_ClearTeamPlanner"), (std::vector<std::string>{"{\"retCode\":0}\n"}));

  // Without a starting file: the second request creates it and asks for the formation. A plan
  // of one army follows: written with "】" added and the whole-lineup suffix, once.
  std::string fresh = scenario;
  fresh.erase(0, fresh.find('\n') + 1);
  fresh += R"(  - page: {call: Srv_QelHelper_SetTeamPlannerNew, body: {teamName: Plain, levels: [1], armies: [[p1]]}}
  - frames: 25
  - companion: {cmd: 9, current: 3, last: 2}
  - frames: 25
)";
  Played good = Play(fresh);
  ASSERT_EQ(good.status, 0);
  EXPECT_EQ(good.Replies("Srv_QelHelper_SetTeamPlanner")[1],
            "{\"champs\":[\"a\",\"b\"],\"retCode\":0,\"team_name\":\"T\"}\n");
  auto plans = good.Of("team_plan");
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(FirstTeam(plans[0])["title"].as<std::string>(), "T");
  EXPECT_EQ(FirstTeam(plans[1])["title"].as<std::string>(), "Plain】 - 全阵容");
  EXPECT_EQ(Champions(FirstTeam(plans[1])), (std::vector<std::string>{"p1"}));
  EXPECT_EQ(good.CompanionCommands(), (std::vector<uint32_t>{6, 6, 4, 6}));
}

TEST_F(MatchTest, AwaitTakesOneOfWhatWasReceivedAndFailsPastItsBound) {
  // Two writes ask for the formation twice: two awaits pass however late the writer is, and the
  // third has nothing left to take. The ticket's notice and the request for it are taken once.
  const std::string scenario = R"(steps:
  - page: {listen: Msg_QelHelper_NoticeLoginTicket}
  - await: {platform: 4}
  - await: {page: Msg_QelHelper_NoticeLoginTicket}
  - companion: {cmd: 3, mode: 8, map: 22, queue: 5}
  - frames: 25
  - page: {call: Srv_QelHelper_SetTeamPlanner, body: {champs: [a], team_name: T}}
  - page: {call: Srv_QelHelper_SetTeamPlanner, body: {champs: [b], team_name: T}}
  - await: {companion: 6}
  - await: {companion: 6}
  - stop_companion: true
  - page: {call: Srv_QelHelper_ClearTeamPlanner}
  - await: {companion: 6, within: 0.3}
  - page: {call: Srv_QelHelper_ClosePanel}
)";
  Played run = Play(scenario);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.CompanionCommands(), (std::vector<uint32_t>{6, 6}));
  EXPECT_EQ(run.Of("page_notify").size(), 1u);
  EXPECT_TRUE(run.Replies("Srv_QelHelper_ClosePanel").empty());  // the failed await ends the steps

  for (const char* bad : {"{nothing: 1}", "{companion: 6, within: -1}", "6"})
    EXPECT_EQ(Play(std::string("steps:\n  - await: ") + bad + "\n").status, 1) << bad;
}

TEST_F(MatchTest, MisshapenLineupBodiesAreRefusedWithoutTouchingTheFile) {
  const std::string plans = WriteFile("plans.yaml", R"(team-data:
  data:
    teamMap:
      QelSet16:
        teams:
          - {id: X, title: kept, champions: [{championId: x1}, {championId: x2}]}
)");
  const char* single[] = {
      "not json",
      R"({"champs":["a","b"],"team_name":"T")",
      R"({"champs":["a","b",],"team_name":"T"})",
      R"([{"champs":["a"]}])",
      R"({"champs":"a","team_name":"T"})",
      R"({"champs":[["a"]],"team_name":"T"})",
      R"({"champs":["a",null],"team_name":"T"})",
      R"({"champs":["a"],"team_name":["T"]})",
  };
  const char* by_level[] = {
      "not json",
      R"({"armies":["a"],"levels":[1],"teamName":"T"})",
      R"({"armies":[["a"]],"levels":["x"],"teamName":"T"})",
      R"({"armies":[["a"]],"levels":[1.5],"teamName":"T"})",
      R"({"armies":[["a"]],"levels":[1],"teamName":{"x":1}})",
  };
  std::string scenario = "team_plans: " + plans + R"(
steps:
  - frames: 3
  - companion: {cmd: 3, mode: 8, map: 22, queue: 5}
  - frames: 25
)";
  auto quoted = [](const std::string& body) {
    std::string out = "'";
    for (char c : body) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  for (const char* body : single)
    scenario += "  - page: {call: Srv_QelHelper_SetTeamPlanner, body: " + quoted(body) + "}\n";
  for (const char* body : by_level)
    scenario += "  - page: {call: Srv_QelHelper_SetTeamPlannerNew, body: " + quoted(body) + "}\n";
  scenario += R"(  - frames: 25
  - page: {call: Srv_QelHelper_SetTeamPlanner, body: {champs: [a, b], team_name: T}}
  - frames: 25
)";
  Played run = Play(scenario);
  ASSERT_EQ(run.status, 0);

  // Every misshapen body is answered as failed and acted on in no way.
  std::vector<std::string> replies = run.Replies("Srv_QelHelper_SetTeamPlanner");
  ASSERT_EQ(replies.size(), std::size(single) + 1);
  for (size_t i = 0; i < std::size(single); ++i)
    EXPECT_EQ(replies[i], "{\"champs\":null,\"retCode\":-1,\"team_name\":\"\"}\n") << single[i];
  EXPECT_EQ(replies.back(), "{\"champs\":[\"a\",\"b\"],\"retCode\":0,\"team_name\":\"T\"}\n");
  EXPECT_EQ(run.Replies("Srv_QelHelper_SetTeamPlannerNew"),
            std::vector<std::string>(std::size(by_level),
                                     "{\"armies\":null,\"levels\":null,\"retCode\":-1,\"teamName\":\"\"}\n"));
  // The file changed once, by the well-formed request at the end (the transcript notes every
  // change of its bytes); the companion was asked for the formation once and never to close
  // its team planner.
  auto written = run.Of("team_plan");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(FirstTeam(written[0])["title"].as<std::string>(), "T");
  EXPECT_EQ(run.CompanionCommands(), (std::vector<uint32_t>{6}));
}

TEST_F(MatchTest, TogglesWaitForServedModeGameStartAndPageReady) {
  Played run = Play(R"(steps:
  - frames: 3
  - click: button
  - key: f2
  - companion: {cmd: 3, mode: 9, map: 0, queue: 1090}
  - frames: 25
  - key: f2
  - click: button
  - frames: 2
  - companion: {cmd: 2}
  - frames: 25
  - key: f2
  - key: f2
  - page: {call: Srv_QelHelper_GetLoginTicket}
  - click: button
  - page: {call: Srv_QelHelper_ClosePanel}
  - companion: {cmd: 7, width: 1280, height: 720}
  - frames: 40
  - page: {call: Srv_QelHelper_ClearTeamPlanner, body: '{"seq_num_":1e300,"retCode":"7"}'}
  - stop_companion: true
  - page: {call: Srv_QelHelper_ReqActiveTraits}
  - frames: 25
)");
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> panel_shows;
  for (const auto& e : run.Of("show"))
    if (e["window"].asString() == "panel") panel_shows.push_back(e["shown"].asBool() ? "on" : "off");
  // Before the game start F2 and, before the page is ready, the button open nothing. After
  // the start F2 opens and closes; after the page asked for the ticket the button opens and
  // the page closes. (The first "off" hides the freshly loaded panel.)
  EXPECT_EQ(panel_shows, (std::vector<std::string>{"off", "on", "off", "on", "off"}));
  bool placed_small = false;
  for (const auto& e : run.Of("place")) {
    if (e["window"].asString() != "panel") continue;
    const Json::Value& r = e["rect"];
    if (r[0].asInt() == 810 && r[1].asInt() == 0 && r[2].asInt() == 1043 && r[3].asInt() == 466) placed_small = true;
  }
  EXPECT_TRUE(placed_small);
  EXPECT_EQ(run.Replies("Srv_QelHelper_ReqActiveTraits"), (std::vector<std::string>{"null\n"}));
  // A sequence number no integer holds is taken without a throw; the reply is the record's.
  EXPECT_EQ(run.Replies("Srv_QelHelper_ClearTeamPlanner"), (std::vector<std::string>{"{\"retCode\":0}\n"}));
}

}  // namespace

namespace {

uint32_t FieldOf(const Json::Value& notify, const char* field) {
  Json::Value body;
  std::istringstream(notify["body"].asString()) >> body;
  return body[field].isArray() ? body[field][0].asUInt() : body[field].asUInt();
}

}  // namespace

// A companion that sends level-ups and trait changes as fast as the pipe takes them: every frame
// stays short, the page receives every packet in the order sent, and memory stays flat (the
// plugin reads no further ahead than its bound while frames catch up).
TEST_F(MatchTest, FloodingCompanionKeepsFramesShortAndDeliversEveryPacketInOrder) {
  Played run = Play(R"(steps:
  - page: {listen: Msg_QelHelper_NotifyLevelUp}
  - page: {listen: Msg_QelHelper_NotifyActiveTraits}
  - frames: 5
  - companion: {cmd: 3, mode: 9, map: 21, queue: 1090}
  - frames: 5
  - companion_flood: 2
  - frames: 5
)",
                    true);
  ASSERT_EQ(run.status, 0);
  const auto flood = run.Of("companion_flood");
  ASSERT_EQ(flood.size(), 1u);
  const uint32_t sent = flood[0]["level_ups"].asUInt();
  EXPECT_GT(sent, 1000u) << "the flood outruns the frames";
  std::vector<uint32_t> levels, trait_levels;
  for (const auto& e : run.Of("page_notify")) {
    if (e["name"].asString() == "Msg_QelHelper_NotifyLevelUp") levels.push_back(FieldOf(e, "current_level"));
    if (e["name"].asString() == "Msg_QelHelper_NotifyActiveTraits") trait_levels.push_back(FieldOf(e, "levels"));
  }
  std::vector<uint32_t> expected(sent);
  for (uint32_t i = 0; i < sent; ++i) expected[i] = i + 2;
  EXPECT_TRUE(levels == expected) << levels.size() << " level-ups of " << sent;
  EXPECT_TRUE(trait_levels == expected) << trait_levels.size() << " trait changes of " << sent;

  const auto frames = run.Of("frame_time");
  ASSERT_FALSE(frames.empty());
  EXPECT_GT(frames.size(), 100u) << "frames go on during the flood";
  std::vector<int64_t> us;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["frame"].asUInt64(), i);
    us.push_back(frames[i]["us"].asInt64());
  }
  std::sort(us.begin(), us.end());
  // A few milliseconds of work a frame (a sanitizer build): the median within 10 ms, and no frame
  // anywhere near the stalls of a pump that runs the whole backlog (0.3 s to seconds). Wall time,
  // on a machine that runs the other suites at once: frames may be descheduled, so the bounds
  // above the median leave room for that.
  EXPECT_LT(us[us.size() / 2], 10000) << "median frame";
  EXPECT_LT(us[us.size() * 95 / 100], 40000) << "95th percentile frame";
  EXPECT_LT(us.back(), 150000) << "slowest frame";
  EXPECT_EQ(run.Of("uninit").size(), 1u);
  // Memory: what the second half of the flood added (the reader's bound holds the backlog).
  EXPECT_LT(flood[0]["heap_end_kb"].asInt64() - flood[0]["heap_mid_kb"].asInt64(), 16 * 1024);
}
