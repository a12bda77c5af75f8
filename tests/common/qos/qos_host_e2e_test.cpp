// End to end: the stand-in host plays a served match with the real plugin while kemb.cfg in its
// current folder points the telemetry at a loopback HTTP server; the helper's usage reports
// arrive there as one-field forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "json/json_text.h"
#include "loopback_http_server.h"

namespace {

namespace fs = std::filesystem;
using qel_test::LoopbackHttpServer;

constexpr const char* kScenario = R"(steps:
  - page: {listen: Msg_QelHelper_NoticeLoginTicket}
  - frames: 5
  - companion: {cmd: 1}
  - companion: {cmd: 3, mode: 9, map: 22, queue: 2001}
  - frames: 20
  - click: button
  - frames: 20
  - page: {call: Srv_QelHelper_SetTeamPlanner, body: {champs: [Harrow, Veyra, Calder], team_name: "Quick three"}}
  - frames: 20
  - page: {call: Srv_QelHelper_ClosePanel, body: {}}
  - frames: 600
)";

struct Arrived {
  int32_t qos_id;
  int32_t kind;
  std::vector<std::string> texts;  // the report's own texts
  std::string header1;
};

TEST(QosHostEndToEndTest, UsageReportsOfAServedMatchArrive) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  const fs::path dir = fs::temp_directory_path() / ("qos_e2e_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "pipes");
  std::ofstream(dir / "kemb.cfg") << "[log]\nlevel=1\n[qos]\nudp_server=localhost\nsecond_server=localhost\n"
                                     "web_server=localhost\nhttp_port="
                                  << server.port() << "\n";
  std::ofstream(dir / "served.yaml") << kScenario;

  const std::string command = "cd '" + dir.string() + "' && KEMB_PIPE_DIR='" + (dir / "pipes").string() + "' '" +
                              QEL_HOST_PROGRAM + "' --module '" + QEL_HELPER_MODULE +
                              "' --scenario served.yaml --cleanup > host.out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << std::ifstream(dir / "host.out").rdbuf();

  std::vector<Arrived> arrived;
  for (const auto& request : server.Requests()) {
    ASSERT_EQ(request.method, "POST");
    ASSERT_EQ(request.parts.size(), 1u);
    ASSERT_EQ(request.parts[0].name, "brelm");
    const std::string& content = request.parts[0].content;
    ASSERT_EQ(content.rfind("brelm=", 0), 0u);
    Json::Value doc;
    ASSERT_TRUE(base::json::Parse(std::string_view(content).substr(6), doc)) << content;
    const Json::Value& element = doc["Body"]["QOSRep"]["QosList"][0];
    const Json::Value& comm = element["AppendDesc"]["Comm"];
    Arrived a{element["QosID"].asInt(), comm["IntList"][4].asInt(), {}, comm["StrList"][0].asString()};
    for (Json::ArrayIndex j = 4; j < comm["StrList"].size(); ++j) a.texts.push_back(comm["StrList"][j].asString());
    arrived.push_back(a);
  }
  std::set<std::pair<int32_t, int32_t>> kinds;
  std::string seen;
  for (const Arrived& a : arrived) {
    kinds.insert({a.qos_id, a.kind});
    seen += " " + std::to_string(a.qos_id) + "/" + std::to_string(a.kind);
  }
  std::printf("reports arrived:%s\n", seen.c_str());
  // Served game start, the web view's load, the click, the lineup and the page's close.
  for (auto expected : {std::pair{5039, 1}, {5039, 7}, {5039, 2}, {5040, 5}, {5039, 4}}) {
    EXPECT_EQ(kinds.count(expected), 1u) << expected.first << "/" << expected.second;
  }
  for (const Arrived& a : arrived) {
    EXPECT_EQ(a.header1.find("#0#0#"), a.header1.find('#'));  // machine id, then the fixed fields
    if (a.qos_id == 5040) {
      EXPECT_EQ(a.texts, (std::vector<std::string>{"Harrow", "Veyra", "Calder"}));
    }
  }
  fs::remove_all(dir);
}

}  // namespace
