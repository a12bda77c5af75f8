// End to end: the stand-in host plays a served match with the real plugin while kemb.cfg in its
// current folder points the telemetry at a loopback HTTP server; the helper's usage reports
// arrive there as one-field forms. On POSIX the host runs through the shell, its pipes in a
// folder of the test's own; on Windows as a child process (CreateProcessW) started in that
// folder, its pipes the system's own (hence the lock of the matches).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "child_process.h"
#include "json/json_text.h"
#include "loopback_http_server.h"
#include "platform/windows_path.h"
#include "temp_folder.h"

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

// Runs the stand-in host in `dir` (its current folder, where it reads kemb.cfg) with the real
// plugin and the scenario served.yaml, its standard output and error into dir/host.out. Its
// exit status, or -1 when it could not be started or did not end within 100 s.
int RunHost(const fs::path& dir) {
  const fs::path host = fs::absolute(plat::FilePathFromUtf8(QEL_HOST_PROGRAM));
  const fs::path module = fs::absolute(plat::FilePathFromUtf8(QEL_HELPER_MODULE));
#ifdef _WIN32
  const qel_test::ChildOptions options{
      .arguments = {"--module", plat::FilePathToUtf8(module), "--scenario", "served.yaml", "--cleanup"},
      .program = host,
      .creation_flags = CREATE_NO_WINDOW,
      .redirect = true,
      .output_file = dir / "host.out",
      .error_file = dir / "host.out",
      .working_directory = dir};
  const int64_t status = qel_test::RunChild(options, 100000);
  return status < 0 ? -1 : static_cast<int>(status);
#else
  fs::create_directories(dir / "pipes");
  const std::string command = "cd '" + dir.string() + "' && KEMB_PIPE_DIR='" + (dir / "pipes").string() + "' '" +
                              host.string() + "' --module '" + module.string() +
                              "' --scenario served.yaml --cleanup > host.out 2>&1";
  return std::system(command.c_str());
#endif
}

struct Arrived {
  int32_t qos_id;
  int32_t kind;
  std::vector<std::string> texts;  // the report's own texts
  std::string header1;
};

TEST(QosHostEndToEndTest, UsageReportsOfAServedMatchArrive) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  const qel_test::TempFolder folder("qos_e2e");
  const fs::path& dir = folder.path();
  std::ofstream(dir / "kemb.cfg") << "[log]\nlevel=1\n[qos]\nudp_server=localhost\nsecond_server=localhost\n"
                                     "web_server=localhost\nhttp_port="
                                  << server.port() << "\n";
  std::ofstream(dir / "served.yaml") << kScenario;

  ASSERT_EQ(RunHost(dir), 0) << std::ifstream(dir / "host.out").rdbuf();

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
}

}  // namespace
