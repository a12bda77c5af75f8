#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "log_capture.h"
#include "helper_button.h"
#include "msg/comm_center.h"
#include "qos/qos.h"
#include "stand_in_game.h"

namespace {

TEST(HelperButtonGeometryTest, ButtonAndPanelFollowTheScreen) {
  struct {
    uint32_t w, h;
    Vorn::Rect button, panel;
  } cases[] = {
      {1920, 1080, {1248, 0, 1474, 45}, {1215, 0, 1565, 700}},
      {2560, 1440, {1664, 0, 1965, 60}, {1620, 0, 2086, 933}},
      {1280, 720, {832, 0, 982, 30}, {810, 0, 1043, 466}},
  };
  for (const auto& c : cases) {
    Vorn::Rect b = helper_btn::ButtonRect(c.w, c.h);
    Vorn::Rect p = helper_panel::PanelRect(c.w, c.h);
    EXPECT_EQ((std::array{b.left, b.top, b.right, b.bottom}),
              (std::array{c.button.left, c.button.top, c.button.right, c.button.bottom}))
        << c.w;
    EXPECT_EQ((std::array{p.left, p.top, p.right, p.bottom}),
              (std::array{c.panel.left, c.panel.top, c.panel.right, c.panel.bottom}))
        << c.w;
  }
}

TEST(HelperButtonPlanTest, ArmyIndexCountsThresholdsNotAboveTheLevel) {
  const std::vector<int32_t> levels = {5, 7, 9};
  const std::pair<int32_t, int32_t> cases[] = {{-3, 0}, {0, 0}, {4, 0},  {5, 1},  {6, 1},
                                               {7, 2},  {8, 2}, {10, 2}, {100, 2}};
  for (auto [level, index] : cases) EXPECT_EQ(helper_btn::ArmyIndex(level, levels), index) << level;
  EXPECT_EQ(helper_btn::ArmyIndex(3, {}), -1);
  EXPECT_EQ(helper_btn::ArmyIndex(3, {4}), 0);
  EXPECT_EQ(helper_btn::ArmyIndex(3, {1}), 0);
  // Thresholds out of order: the walk from the last one decides.
  EXPECT_EQ(helper_btn::ArmyIndex(6, {9, 5, 7}), 2);
}

}  // namespace

// The helper's usage reports, read back from the telemetry object (whose first form keeps every
// report it could not send). A lineup write looks for the game's process: runs under the lock.
namespace {

using ulbo_dvq::adapt_for_imports::qos::Qos;

std::vector<std::string> Reports() {
  std::vector<std::string> out;
  for (const auto& r : Qos::Instance().FailedReports()) {
    std::string line = std::to_string(r.qos_id) + "/" + std::to_string(r.qos_kind);
    for (int32_t i : r.IntList) line += " " + std::to_string(i);
    for (const auto& s : r.StrList) line += " " + s;
    out.push_back(line);
  }
  Qos::Instance().ClearForTesting();
  return out;
}

std::string Call(const char* service, const char* body) {
  std::string reply;
  base::comm_center::call_service(service, body, reply);
  return reply;
}

using Lines = std::vector<std::string>;

TEST(HelperUsageTest, ReportsFollowTheServedModeAndTheToggles) {
  // The test's own game, without a Config folder: the lineup write fails whatever other
  // matches run on the machine, and touches no other match's file.
  qel_test::StandInGame game({.config_folder = false});
  ASSERT_TRUE(game.Start());
  Qos::Instance().ClearForTesting();
  auto btn = std::make_shared<helper_btn>();
  helper_panel panel;  // without a web view: opening only logs
  btn->set_panel(&panel);
  EXPECT_FALSE(btn->init(nullptr));  // the services are registered all the same
  btn->OnLoginTicket("secret-ticket-42");

  btn->on_game_start(8, 21, 5);
  btn->on_click_btn(1);
  btn->OnF2KeyDown();
  EXPECT_EQ(Call("Srv_QelHelper_SetTeamPlanner", "{\"champs\":[\"a\"],\"team_name\":\"T\"}"),
            "{\"champs\":[\"a\"],\"retCode\":0,\"team_name\":\"T\"}\n");
  EXPECT_EQ(Reports(), Lines{});  // nothing before the served mode

  btn->on_game_start(1, 22, 7);
  btn->on_click_btn(1);  // page not ready: nothing opens
  btn->OnF2KeyDown();    // game not started: nothing
  btn->on_game_start();
  btn->OnF2KeyDown();  // opening (the panel has no view, so it stays hidden)
  EXPECT_EQ(Call("Srv_QelHelper_GetLoginTicket", nullptr), "null\n");
  btn->on_click_btn(1);
  EXPECT_EQ(Call("Srv_QelHelper_ClosePanel", "{}"), "null\n");
  EXPECT_EQ(Call("Srv_QelHelper_ClearTeamPlanner", "{\"retCode\":5}"), "{\"retCode\":0}\n");
  // The game has no Config folder: the write fails, -1 is answered, the lineup is reported.
  EXPECT_EQ(Call("Srv_QelHelper_SetTeamPlanner", "{\"champs\":[\"a\",\"b\"],\"team_name\":\"T\"}"),
            "{\"champs\":[\"a\",\"b\"],\"retCode\":-1,\"team_name\":\"T\"}\n");
  EXPECT_FALSE(std::filesystem::exists(game.folder() / "Config"));
  btn->uninit();
  EXPECT_EQ(Reports(),
            (Lines{"5039/1", "5039/2 0", "5039/3 1", "5039/2 1", "5039/4", "5039/6", "5040/5 a b", "5039/8 1"}));
  // The unknown service stays unanswered once the button is gone.
  btn.reset();
  EXPECT_EQ(Call("Srv_QelHelper_ClosePanel", "{}"), "");
}

TEST(HelperRequestTest, MisshapenBodiesAreRefusedBeforeTheHandlerActs) {
  Qos::Instance().ClearForTesting();
  auto btn = std::make_shared<helper_btn>();
  EXPECT_FALSE(btn->init(nullptr));
  btn->on_game_start(1, 22, 7);  // served: a lineup request reports its champions
  Reports();
  const std::string kSetFailed = "{\"champs\":null,\"retCode\":-1,\"team_name\":\"\"}\n";
  const std::string kPlanFailed = "{\"armies\":null,\"levels\":null,\"retCode\":-1,\"teamName\":\"\"}\n";
  const struct {
    const char* service;
    const char* body;
    std::string reply;
  } refused[] = {
      {"Srv_QelHelper_SetTeamPlanner", "not json", kSetFailed},
      {"Srv_QelHelper_SetTeamPlanner", R"({"champs":["a","b"],"team_name":"T")", kSetFailed},
      {"Srv_QelHelper_SetTeamPlanner", R"({"champs":["a","b",],"team_name":"T"})", kSetFailed},
      {"Srv_QelHelper_SetTeamPlanner", R"(["a","b"])", kSetFailed},
      {"Srv_QelHelper_SetTeamPlanner", R"({"champs":"a b","team_name":"T"})", kSetFailed},
      {"Srv_QelHelper_SetTeamPlanner", R"({"champs":["a"],"team_name":{"t":1}})", kSetFailed},
      {"Srv_QelHelper_SetTeamPlannerNew", "{", kPlanFailed},
      {"Srv_QelHelper_SetTeamPlannerNew", R"({"armies":[["a"],"b"],"levels":[1,2],"teamName":"T"})", kPlanFailed},
      {"Srv_QelHelper_SetTeamPlannerNew", R"({"armies":[["a"]],"levels":{"0":1},"teamName":"T"})", kPlanFailed},
      {"Srv_QelHelper_SetTeamPlannerNew", R"({"armies":[["a"]],"levels":[1],"teamName":true})", kPlanFailed},
  };
  {
    qel_test::LogCapture log;
    for (const auto& c : refused) EXPECT_EQ(Call(c.service, c.body), c.reply) << c.service << " " << c.body;
    const std::string text = log.Finish();
    EXPECT_EQ(qel_test::CountOf(text, "request refused"), std::size(refused)) << text;
    const char* kUnparsable = "[helper_btn]Srv_QelHelper_SetTeamPlanner, request refused, the body does not parse";
    EXPECT_EQ(qel_test::CountOf(text, kUnparsable), 3u);
    EXPECT_EQ(qel_test::CountOf(text, "request refused, field champs has the wrong shape"), 1u);
    EXPECT_EQ(qel_test::CountOf(text, "[helper_btn]OnSrv"), 0u);  // no handler ran
  }
  EXPECT_EQ(Reports(), Lines{});  // no lineup reached the handler

  // Requests that read nothing from the body answer any absent body as before.
  for (const char* service : {"Srv_QelHelper_ClosePanel", "Srv_QelHelper_GetLoginTicket",
                              "Srv_QelHelper_ReqActiveTraits", "Srv_QelHelper_ReqCurrentLeve"}) {
    for (const char* body : {static_cast<const char*>(nullptr), "", "null", "{}"})
      EXPECT_EQ(Call(service, body), "null\n") << service << " " << (body ? body : "(null)");
  }
  EXPECT_EQ(Call("Srv_QelHelper_ClearTeamPlanner", "not json"), "{\"retCode\":0}\n");
  Reports();
  // A well-shaped plan still reaches its handler (which writes nothing before the companion
  // answers).
  {
    qel_test::LogCapture log;
    EXPECT_EQ(Call("Srv_QelHelper_SetTeamPlannerNew", R"({"armies":[["a",7]],"levels":["2"],"teamName":5})"),
              "{\"armies\":[[\"a\",\"7\"]],\"levels\":[2],\"retCode\":0,\"teamName\":\"5\"}\n");
    const std::string text = log.Finish();
    EXPECT_EQ(qel_test::CountOf(text, "[helper_btn]OnSrvSetTeamPlannerNew"), 1u) << text;
    EXPECT_EQ(qel_test::CountOf(text, "request refused"), 0u);
  }
  btn.reset();
}

TEST(HelperUsageTest, NoUsageReportWithoutTheServedMode) {
  Qos::Instance().ClearForTesting();
  helper_btn btn;
  btn.on_game_start();
  btn.on_level_up(3, 2);
  btn.uninit();
  EXPECT_EQ(Reports(), Lines{});
}

}  // namespace
