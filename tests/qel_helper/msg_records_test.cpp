#include "msg_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(MsgRecords, NamesAndDefaults) {
  const std::pair<std::shared_ptr<base::msg_base>, const char*> records[] = {
      {std::make_shared<Srv_QelHelper_ClosePanel>(), "Srv_QelHelper_ClosePanel"},
      {std::make_shared<Srv_QelHelper_GetLoginTicket>(), "Srv_QelHelper_GetLoginTicket"},
      {std::make_shared<Srv_QelHelper_ReqActiveTraits>(), "Srv_QelHelper_ReqActiveTraits"},
      {std::make_shared<Srv_QelHelper_ReqCurrentLeve>(), "Srv_QelHelper_ReqCurrentLeve"},
      {std::make_shared<Srv_QelHelper_ClearTeamPlanner>(), "Srv_QelHelper_ClearTeamPlanner"},
      {std::make_shared<Srv_QelHelper_SetTeamPlanner>(), "Srv_QelHelper_SetTeamPlanner"},
      {std::make_shared<Srv_QelHelper_SetTeamPlannerNew>(), "Srv_QelHelper_SetTeamPlannerNew"},
      {std::make_shared<Msg_QelHelper_NoticeLoginTicket>(), "Msg_QelHelper_NoticeLoginTicket"},
      {std::make_shared<Msg_QelHelper_NotifyActiveTraits>(), "Msg_QelHelper_NotifyActiveTraits"},
      {std::make_shared<Msg_QelHelper_NotifyLevelUp>(), "Msg_QelHelper_NotifyLevelUp"},
      {std::make_shared<Msg_QelHelper_TeamPlannerOverflow>(), "Msg_QelHelper_TeamPlannerOverflow"},
  };
  const char* defaults[] = {
      "null\n",
      "null\n",
      "null\n",
      "null\n",
      "{\"retCode\":0}\n",
      "{\"champs\":null,\"retCode\":0,\"team_name\":\"\"}\n",
      "{\"armies\":null,\"levels\":null,\"retCode\":0,\"teamName\":\"\"}\n",
      "{\"login_ticket\":\"\"}\n",
      "{\"levels\":null,\"traits\":null}\n",
      "{\"current_level\":0,\"last_level\":0}\n",
      "null\n",
  };
  for (size_t i = 0; i < std::size(records); ++i) {
    const auto& [record, name] = records[i];
    EXPECT_EQ(record->name_, name);
    EXPECT_EQ(record->seq_num_, 0);
    EXPECT_FALSE(record->post_);
    EXPECT_EQ(record->ToJson(), defaults[i]) << name;
  }
}

TEST(MsgRecords, FilledRecordsGiveTheirText) {
  Srv_QelHelper_SetTeamPlanner set;
  set.champs = {"A", "B"};
  set.team_name = "T";
  EXPECT_EQ(set.ToJson(), "{\"champs\":[\"A\",\"B\"],\"retCode\":0,\"team_name\":\"T\"}\n");

  Srv_QelHelper_SetTeamPlannerNew plan;
  plan.armies = {{"A"}, {"B", "C"}};
  plan.levels = {4, 7};
  plan.teamName = "T";
  EXPECT_EQ(plan.ToJson(), "{\"armies\":[[\"A\"],[\"B\",\"C\"]],\"levels\":[4,7],\"retCode\":0,\"teamName\":\"T\"}\n");
  plan.armies.push_back({});
  plan.retCode = static_cast<uint32_t>(-1);
  EXPECT_EQ(plan.ToJson(),
            "{\"armies\":[[\"A\"],[\"B\",\"C\"],null],\"levels\":[4,7],\"retCode\":-1,\"teamName\":\"T\"}\n");

  Msg_QelHelper_NotifyActiveTraits traits;
  traits.traits = {"X", "Y"};
  traits.levels = {2, 4};
  EXPECT_EQ(traits.ToJson(), "{\"levels\":[2,4],\"traits\":[\"X\",\"Y\"]}\n");

  Msg_QelHelper_NotifyLevelUp up;
  up.current_level = 5;
  up.last_level = 4;
  EXPECT_EQ(up.ToJson(), "{\"current_level\":5,\"last_level\":4}\n");

  Msg_QelHelper_NoticeLoginTicket ticket;
  ticket.login_ticket = "t\"k";
  EXPECT_EQ(ticket.ToJson(), "{\"login_ticket\":\"t\\\"k\"}\n");

  // UTF-8 team names go out as their bytes.
  set.team_name =
      "\xE3\x80\x90"
      "A"
      "\xE3\x80\x91";
  EXPECT_EQ(set.ToJson(),
            "{\"champs\":[\"A\",\"B\"],\"retCode\":0,\"team_name\":\"\xE3\x80\x90"
            "A"
            "\xE3\x80\x91\"}\n");
}

TEST(MsgRecords, ReadingABody) {
  auto plan = base::ParseRequest<Srv_QelHelper_SetTeamPlannerNew>(
      R"({"armies":[["A"],["B","C"]],"levels":["3",9.5],"teamName":12,"seq_num_":70000})");
  EXPECT_EQ(plan->seq_num_, 4464);
  EXPECT_EQ(plan->armies, (std::vector<std::vector<std::string>>{{"A"}, {"B", "C"}}));
  EXPECT_EQ(plan->levels, (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(plan->teamName, "12");
  // The reply is the record as read, without the sequence number.
  EXPECT_EQ(plan->ToJson(),
            "{\"armies\":[[\"A\"],[\"B\",\"C\"]],\"levels\":[3,9],\"retCode\":0,\"teamName\":\"12\"}\n");

  auto empty_armies = base::ParseRequest<Srv_QelHelper_SetTeamPlannerNew>(R"({"armies":[]})");
  EXPECT_EQ(empty_armies->ToJson(), "{\"armies\":null,\"levels\":null,\"retCode\":0,\"teamName\":\"\"}\n");

  // Reading the same body twice doubles the lists; scalars and texts are replaced.
  Srv_QelHelper_SetTeamPlanner set;
  set.FromJson(R"({"champs":["A"],"team_name":"T","retCode":"-1"})");
  set.FromJson(R"({"champs":["A"],"team_name":"T","retCode":"-1"})");
  EXPECT_EQ(set.champs, (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(set.retCode, 0xFFFFFFFFu);
  // An object without the keys resets scalars and texts and leaves lists alone.
  set.FromJson("{}");
  EXPECT_EQ(set.champs.size(), 2u);
  EXPECT_EQ(set.team_name, "");
  EXPECT_EQ(set.retCode, 0u);
}

TEST(MsgRecords, BodiesThatAreNotObjectsChangeNothing) {
  const char* bodies[] = {"[1,2]",
                          "7",
                          "\"x\"",
                          "null",
                          "not json",
                          "{\"champs\":",
                          "",
                          nullptr,
                          "{\"seq_num_\":-1}",
                          "{\"seq_num_\":\"5\"}",
                          "{\"seq_num_\":1e30}"};
  for (const char* body : bodies) {
    Srv_QelHelper_SetTeamPlanner set;
    set.champs = {"keep"};
    set.team_name = "keep";
    set.retCode = 3;
    set.FromJson(body);
    const bool object = body != nullptr && body[0] == '{' && body[1] == '"' && body[2] == 's';
    if (!object) {
      EXPECT_EQ(set.team_name, "keep") << (body ? body : "(null)");
      EXPECT_EQ(set.retCode, 3u);
    }
    EXPECT_EQ(set.champs, (std::vector<std::string>{"keep"}));
  }
  EXPECT_EQ(base::ParseRequest<Srv_QelHelper_ClosePanel>("{\"seq_num_\":-1}")->seq_num_, 65535);
  EXPECT_EQ(base::ParseRequest<Srv_QelHelper_ClosePanel>("{\"seq_num_\":\"5\"}")->seq_num_, 0);
  EXPECT_EQ(base::ParseRequest<Srv_QelHelper_ClosePanel>("{\"seq_num_\":7.9}")->seq_num_, 7);
  EXPECT_EQ(base::ParseRequest<Srv_QelHelper_ClosePanel>("[7]")->seq_num_, 0);
  EXPECT_EQ(base::ParseRequest<Srv_QelHelper_ClosePanel>(nullptr)->seq_num_, 0);
}

// The checked reading of a handler: what it refuses, and that what it takes reads as before.
template <class Record>
std::string Checked(const char* body) {
  std::string refusal;
  auto record = base::ReadRequest<Record>(body, refusal);
  if (record == nullptr) return "refused: " + refusal;
  EXPECT_TRUE(refusal.empty());
  EXPECT_EQ(record->ToJson(), base::ParseRequest<Record>(body)->ToJson()) << (body ? body : "(null)");
  return record->ToJson();
}

TEST(MsgRecords, CheckedReadingRefusesMisshapenBodies) {
  using Set = Srv_QelHelper_SetTeamPlanner;
  using Plan = Srv_QelHelper_SetTeamPlannerNew;
  const std::string kEmptySet = "{\"champs\":null,\"retCode\":0,\"team_name\":\"\"}\n";
  const std::string kEmptyPlan = "{\"armies\":null,\"levels\":null,\"retCode\":0,\"teamName\":\"\"}\n";
  const std::string kUnparsable = "refused: the body does not parse";
  const std::string kNotObject = "refused: the body is not an object";
  struct {
    const char* body;
    std::string set, plan;
  } cases[] = {
      // Absent bodies and missing members keep the defaults.
      {nullptr, kEmptySet, kEmptyPlan},
      {"", kEmptySet, kEmptyPlan},
      {" \n", kEmptySet, kEmptyPlan},
      {"null", kEmptySet, kEmptyPlan},
      {"{}", kEmptySet, kEmptyPlan},
      {R"({"champs":null,"armies":null,"team_name":null})", kEmptySet, kEmptyPlan},
      // The output field is taken whatever it holds.
      {R"({"retCode":[1]})", kEmptySet, kEmptyPlan},
      // Bodies that do not parse.
      {"not json", kUnparsable, kUnparsable},
      {R"({"champs":["a"],"team_name":"T")", kUnparsable, kUnparsable},
      {R"({"champs":["a",],"team_name":"T"})", kUnparsable, kUnparsable},
      {R"({"team_name":"T",})", kUnparsable, kUnparsable},
      {"{\"champs\":[\"a\"", kUnparsable, kUnparsable},
      // Bodies that parse to something else than an object.
      {"[1,2]", kNotObject, kNotObject},
      {"7", kNotObject, kNotObject},
      {"\"x\"", kNotObject, kNotObject},
      // Misshapen members.
      {R"({"champs":"a"})", "refused: field champs has the wrong shape", kEmptyPlan},
      {R"({"champs":{"a":1}})", "refused: field champs has the wrong shape", kEmptyPlan},
      {R"({"champs":[["a"]]})", "refused: field champs has the wrong shape", kEmptyPlan},
      {R"({"champs":["a",null]})", "refused: field champs has the wrong shape", kEmptyPlan},
      {R"({"champs":["a",true]})", "refused: field champs has the wrong shape", kEmptyPlan},
      {R"({"champs":["a",1.5]})", "refused: field champs has the wrong shape", kEmptyPlan},
      {R"({"team_name":["T"]})", "refused: field team_name has the wrong shape", kEmptyPlan},
      {R"({"team_name":false})", "refused: field team_name has the wrong shape", kEmptyPlan},
      {R"({"team_name":4294967296})", "refused: field team_name has the wrong shape", kEmptyPlan},
      {R"({"armies":["a"]})", kEmptySet, "refused: field armies has the wrong shape"},
      {R"({"armies":[["a"],7]})", kEmptySet, "refused: field armies has the wrong shape"},
      {R"({"armies":[["a",["b"]]]})", kEmptySet, "refused: field armies has the wrong shape"},
      {R"({"armies":"a"})", kEmptySet, "refused: field armies has the wrong shape"},
      {R"({"levels":[1,"x"]})", kEmptySet, "refused: field levels has the wrong shape"},
      {R"({"levels":[1.5]})", kEmptySet, "refused: field levels has the wrong shape"},
      {R"({"levels":[null]})", kEmptySet, "refused: field levels has the wrong shape"},
      {R"({"levels":[true]})", kEmptySet, "refused: field levels has the wrong shape"},
      {R"({"levels":[2147483648]})", kEmptySet, "refused: field levels has the wrong shape"},
      {R"({"levels":["3x"]})", kEmptySet, "refused: field levels has the wrong shape"},
      {R"({"levels":5})", kEmptySet, "refused: field levels has the wrong shape"},
      {R"({"teamName":[]})", kEmptySet, "refused: field teamName has the wrong shape"},
      // Well-shaped bodies read as they always did: integers as texts, numbers in strings,
      // whole reals, null inner lists.
      {R"({"champs":["a",7],"team_name":12,"seq_num_":3})",
       "{\"champs\":[\"a\",\"7\"],\"retCode\":0,\"team_name\":\"12\"}\n", kEmptyPlan},
      {R"({"armies":[["A"],null,[]],"levels":[" -3","+4",5.0],"teamName":"T"})", kEmptySet,
       "{\"armies\":[[\"A\"],null,null],\"levels\":[-3,4,5],\"retCode\":0,\"teamName\":\"T\"}\n"},
      {"/* page */ {\"champs\":[\"a\"]} ", "{\"champs\":[\"a\"],\"retCode\":0,\"team_name\":\"\"}\n", kEmptyPlan},
  };
  for (const auto& c : cases) {
    const char* shown = c.body != nullptr ? c.body : "(null)";
    EXPECT_EQ(Checked<Set>(c.body), c.set) << shown;
    EXPECT_EQ(Checked<Plan>(c.body), c.plan) << shown;
    // Records whose handlers read nothing from the body take any body, as before.
    EXPECT_EQ(Checked<Srv_QelHelper_ClosePanel>(c.body), "null\n") << shown;
    EXPECT_EQ(Checked<Srv_QelHelper_ReqCurrentLeve>(c.body), "null\n") << shown;
    EXPECT_EQ(Checked<Srv_QelHelper_ClearTeamPlanner>(c.body), "{\"retCode\":0}\n") << shown;
  }
  // The sequence number is still taken from a body that is read.
  std::string refusal;
  EXPECT_EQ(base::ReadRequest<Set>(R"({"seq_num_":70000,"champs":["a"]})", refusal)->seq_num_, 4464);
}

TEST(MsgRecords, RefusedRepliesCarryTheFailureCode) {
  EXPECT_EQ(RefusedReply<Srv_QelHelper_SetTeamPlanner>(), "{\"champs\":null,\"retCode\":-1,\"team_name\":\"\"}\n");
  EXPECT_EQ(RefusedReply<Srv_QelHelper_SetTeamPlannerNew>(),
            "{\"armies\":null,\"levels\":null,\"retCode\":-1,\"teamName\":\"\"}\n");
  EXPECT_EQ(RefusedReply<Srv_QelHelper_ClearTeamPlanner>(), "{\"retCode\":-1}\n");
  EXPECT_EQ(RefusedReply<Srv_QelHelper_ClosePanel>(), "");
}

}  // namespace
