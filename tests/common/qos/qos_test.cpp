// The telemetry object: routing, the shared record, the common fields, the failed list, and
// reports reaching a real server on loopback.
#include "qos/qos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <thread>

#include "json/json_text.h"
#include "log_capture.h"
#include "loopback_http_server.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "qos/qos_common.h"
#include "qos/qos_http_handler.h"
#include "qos/qos_settings.h"
#include "temp_folder.h"

namespace {

using namespace ulbo_dvq::adapt_for_imports::qos;
using qel_test::LoopbackHttpServer;
namespace fs = std::filesystem;

class QosTest : public ::testing::Test {
 protected:
  QosTest() { FailedReportList().Clear(); }
  ~QosTest() override { FailedReportList().Clear(); }
  // A settings file pointing every server at this machine.
  std::u16string Settings(uint16_t port) {
    const fs::path path = dir_ / "kemb.cfg";
    std::ofstream(path) << "[qos]\nudp_server=localhost\nsecond_server = localhost\nweb_server=localhost\nhttp_port="
                        << port << "\n";
    return path.u16string();
  }
  // The one field of each request, parsed.
  static std::vector<Json::Value> Bodies(LoopbackHttpServer& server) {
    std::vector<Json::Value> out;
    for (const auto& r : server.Requests()) {
      Json::Value v;
      if (r.parts.size() == 1 && r.parts[0].content.rfind("brelm=", 0) == 0) {
        base::json::Parse(std::string_view(r.parts[0].content).substr(6), v);
      }
      out.push_back(v["Body"]["QOSRep"]["QosList"][0]);
    }
    return out;
  }
  static void OnOtherThread(const std::function<void()>& f) { std::thread(f).join(); }
  qel_test::TempFolder temp_{"qos_test"};
  const fs::path dir_ = temp_.path();
};

// The plugin reads kemb.cfg as ".\\kemb.cfg" in the current folder (its log
// level, its telemetry servers); that folder may have Chinese characters.
TEST_F(QosTest, SettingsReadFromAFolderWithChineseCharacters) {
  const fs::path folder = dir_ / fs::path(u8"qel_\u5f20\u4e09");
  ASSERT_TRUE(fs::create_directories(folder));
  std::ofstream(folder / "kemb.cfg") << "[log]\nlevel=1\n[qos]\nudp_server=udp.example\nhttp_port=8080\n";
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const int32_t level = plat::ReadProfileInt(u"log", u"level", 3, u".\\kemb.cfg");
  const QosServers servers = ReadQosServers(kQosSettingsFile);
  fs::current_path(before);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(servers.udp_server, "udp.example");
  EXPECT_EQ(servers.http_port, 8080);
  EXPECT_EQ(servers.web_server, "qos-web.invalid");
}

TEST_F(QosTest, CreatorReportsRunOnTheWorkerInOrderOthersInline) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos qos(Settings(server.port()));
  QosReport a(5039, 1), b(5039, 2);
  b.IntList = {1};
  ASSERT_TRUE(qos.Report(a, 1));
  ASSERT_TRUE(qos.Report(b, 1));
  ASSERT_TRUE(qos.WaitForPosted());
  ASSERT_TRUE(server.WaitForRequests(2, 5000));

  // From another thread the record is filled before Report returns.
  QosReport c(5040, 5);
  c.StrList = {"x"};
  OnOtherThread([&] { EXPECT_TRUE(qos.Report(c, 1)); });
  const QosRecord record = qos.RecordCopy();
  EXPECT_EQ(record.rep.QosList[0].QosID, 5040);
  EXPECT_EQ(record.comm().IntList[4], 5);
  EXPECT_EQ(record.comm().StrNum, 5);
  ASSERT_TRUE(server.WaitForRequests(3, 5000));
  EXPECT_TRUE(qos.WaitForStop(1000));

  const auto bodies = Bodies(server);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["AppendDesc"]["Comm"]["IntList"][4].asInt(), 1);
  EXPECT_EQ(bodies[1]["AppendDesc"]["Comm"]["IntList"][4].asInt(), 2);
  EXPECT_EQ(bodies[1]["AppendDesc"]["Comm"]["IntList"][6].asInt(), 1);
  EXPECT_EQ(bodies[2]["QosID"].asInt(), 5040);
  EXPECT_EQ(bodies[2]["AppendDesc"]["Comm"]["StrList"][4].asString(), "x");
  EXPECT_TRUE(qos.FailedReports().empty());
}

TEST_F(QosTest, StopSendsTheReportsStillPostedFirst) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos qos(Settings(server.port()));
  for (int kind = 1; kind <= 3; ++kind) ASSERT_TRUE(qos.Report(QosReport(5039, kind), 1));
  // At once, as the app object's uninit does after the helper's last report.
  EXPECT_TRUE(qos.WaitForStop(1000));
  EXPECT_EQ(server.Requests().size() + FailedReportList().Entries().size(), 3u);
}

TEST_F(QosTest, CommonFieldsHeadersAndSanitisedTexts) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos qos(Settings(server.port()));
  qos.SetQosID(5039);
  qos.SetVersion(1, 2, 3, 4);
  qos.SetMachineId("a0b1c2d3e4f5");
  qos.SetSessionId("X");
  qos.SetUid("u1");
  EXPECT_EQ(qos.Header1(), "a0b1c2d3e4f5#0#0##0###0");
  EXPECT_EQ(qos.Header2(), "X##0##0#0#false");
  EXPECT_EQ(qos.RecordCopy().comm().IntNum, 6);
  EXPECT_EQ(qos.RecordCopy().comm().StrNum, 4);

  QosReport r(5039, 9);
  r.StrList = {"a\"b,{}", std::string(200, 'y')};
  OnOtherThread([&] { qos.Report(r, 1); });
  const QosRecord record = qos.RecordCopy();
  // The launcher's library does not exist beside this program.
  EXPECT_EQ(record.TextAt(0), "a0b1c2d3e4f5#0#0#0.0.0.0#0###0");
  EXPECT_EQ(record.TextAt(2), "u1");
  EXPECT_EQ(record.TextAt(3), "1.2.3.4");
  EXPECT_EQ(record.TextAt(4), "a'b;\xEF\xBD\x9B\xEF\xBD\x9D");
  EXPECT_EQ(record.TextAt(5), std::string(127, 'y'));
  const QOSAppendDescComm& comm = record.comm();
  EXPECT_EQ(comm.IntList[0], (1 << 16) | 2);
  EXPECT_EQ(comm.IntList[1], (3 << 16) | 4);
  EXPECT_EQ(comm.IntList[5], -1);
  EXPECT_EQ(comm.IntNum, 6);
  EXPECT_EQ(comm.StrNum, 6);
  EXPECT_EQ(record.rep.QosNum, 1);
  EXPECT_EQ(record.rep.Flag, 1);
  EXPECT_EQ(record.rep.QosList[0].AppendDescFlag, 2);

  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  const auto bodies = Bodies(server);
  EXPECT_EQ(bodies[0]["AppendDesc"]["Comm"]["StrList"][4].asString(), "a'b;\xEF\xBD\x9B\xEF\xBD\x9D");
  EXPECT_EQ(bodies[0]["AppendDesc"]["Comm"]["StrList"][1].asString(), "X##0##0#0#false");
}

TEST_F(QosTest, LineupOfTenReachesTheServerWhole) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos qos(Settings(server.port()));
  QosReport lineup(5040, 5);
  for (int i = 0; i < 10; ++i) lineup.StrList.push_back("champ" + std::to_string(i));
  OnOtherThread([&] { qos.Report(lineup, 1); });
  EXPECT_EQ(qos.RecordCopy().comm().StrNum, 14);
  // A shorter report after it carries none of its further texts.
  OnOtherThread([&] { qos.Report(QosReport(5039, 1), 1); });
  EXPECT_TRUE(qos.RecordCopy().further_texts.empty());
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  const Json::Value comm = Bodies(server)[0]["AppendDesc"]["Comm"];
  EXPECT_EQ(comm["StrNum"].asInt(), 14);
  ASSERT_EQ(comm["StrList"].size(), 14u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(comm["StrList"][4 + i].asString(), "champ" + std::to_string(i));
}

// Without settings every server is under ".invalid": nothing is resolved or sent, and each
// report goes to the failed list at once.
TEST_F(QosTest, UnconfiguredSendsNothingAndKeepsEveryReport) {
  Qos qos((dir_ / "missing.cfg").u16string());
  const auto start = std::chrono::steady_clock::now();
  QosReport a(5039, 3), b(5039, 8), u(5039, 1);
  a.IntList = {1};
  b.IntList = {0};
  u.channel = 2;
  qos.Report(a, 1);
  qos.Report(b, 1);
  qos.Report(u, 1);
  const auto failed = qos.FailedReports();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0].qos_kind, 3);
  EXPECT_EQ(failed[0].IntList, std::vector<int32_t>{1});
  EXPECT_EQ(failed[0].channel, 1);
  EXPECT_EQ(failed[1].qos_kind, 8);
  EXPECT_EQ(failed[2].channel, 2);
  EXPECT_TRUE(qos.WaitForStop(1000));  // the sender never started
}

TEST_F(QosTest, ModesChannelsAndOffline) {
  Qos qos((dir_ / "missing.cfg").u16string());
  QosReport r(5039, 4);
  EXPECT_TRUE(qos.Report(r, 2));  // dropped
  EXPECT_TRUE(qos.Report(r, 3));  // pending
  ASSERT_EQ(qos.PendingReports().size(), 1u);
  QosReport other(5039, 4);
  other.channel = 3;
  EXPECT_FALSE(qos.ReportNow(other));
  EXPECT_TRUE(qos.Report(other, 1));
  EXPECT_TRUE(qos.FailedReports().empty());
  qos.SetOfflineMode(true);
  EXPECT_FALSE(qos.Report(r, 1));
  EXPECT_FALSE(qos.ReportNow(r));
  EXPECT_TRUE(qos.FailedReports().empty());
}

// An object that goes while its worker still has reports queued: those run no more.
TEST_F(QosTest, DestroyedWithReportsStillPosted) {
  {
    Qos qos((dir_ / "missing.cfg").u16string());
    for (int i = 0; i < 200; ++i) qos.Report(QosReport(5039, 1), 1);
  }
  const size_t at_end = FailedReportList().Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(FailedReportList().Count(), at_end);
}

// A set-up of the handles that fails is not tried again for 30 s: the reports in between go
// to the failed list without a new attempt (no settings read, no handles made).
TEST_F(QosTest, FailedSetUpWaitsBeforeTheNextAttempt) {
  plat::ScopedFakeClock clock;
  qel_test::LogCapture log;
  Qos qos((dir_ / "missing.cfg").u16string());
  // (The clock moves between reports, as the failed list's keys are the clock readings.)
  for (int i = 0; i < 3; ++i) {
    OnOtherThread([&] { EXPECT_FALSE(qos.ReportNow(QosReport(5039, 1))); });
    clock.clock().AdvanceMs(1);
  }
  clock.clock().AdvanceMs(29000 - 3);
  OnOtherThread([&] { EXPECT_FALSE(qos.ReportNow(QosReport(5039, 2))); });
  const std::string before = log.Finish();
  EXPECT_EQ(qel_test::CountOf(before, "[qos]InitQos failed"), 1u);
  EXPECT_EQ(qel_test::CountOf(before, "[qos]handle is invalid, cannot report qos"), 4u);
  EXPECT_EQ(FailedReportList().Count(), 4u);

  qel_test::LogCapture later;
  clock.clock().AdvanceMs(1000);
  OnOtherThread([&] { EXPECT_FALSE(qos.ReportNow(QosReport(5039, 3))); });
  EXPECT_EQ(qel_test::CountOf(later.Finish(), "[qos]InitQos failed"), 1u);
  EXPECT_EQ(FailedReportList().Count(), 5u);
}

// However many reports fail, the failed list stays bounded.
TEST_F(QosTest, FloodOfFailingReportsKeepsTheListBounded) {
  Qos qos((dir_ / "missing.cfg").u16string());
  OnOtherThread([&] {
    for (int i = 0; i < 3000; ++i) qos.Report(QosReport(5039, i), 1);
  });
  EXPECT_EQ(FailedReportList().Count(), 1000u);
  EXPECT_EQ(qos.FailedReports().back().qos_kind, 2999);
}

// The further setters: what each stores and the header text it rebuilds.
TEST_F(QosTest, FurtherSettersStoreTheirFieldAndRebuildTheirHeader) {
  const std::string h1 = "#0#0##0###0";
  const std::string h2 = "##0##0#0#false";
  struct Case {
    const char* name;
    std::function<void(Qos&)> set;
    std::string header1;
    std::string header2;
  };
  const std::vector<Case> cases = {
      {"header 1 field 2", [](Qos& q) { q.SetHeader1Field2(-7); }, "#-7#0##0###0", h2},
      {"header 1 field 3", [](Qos& q) { q.SetHeader1Field3(1ull << 40); }, "#0#1099511627776##0###0", h2},
      // Field 5 is stored without a rebuild: it shows at the next one.
      {"header 1 field 5", [](Qos& q) { q.SetHeader1Field5(9); }, h1, h2},
      {"header 1 field 5, then 1", [](Qos& q) { q.SetHeader1Field5(9), q.SetMachineId("m"); }, "m#0#0##9###0", h2},
      {"header 2 field 2", [](Qos& q) { q.SetHeader2Field2("b"); }, h1, "#b#0##0#0#false"},
      {"header 2 field 3", [](Qos& q) { q.SetHeader2Field3(-3); }, h1, "##-3##0#0#false"},
      {"header 2 field 4", [](Qos& q) { q.SetHeader2Field4("d"); }, h1, "##0#d#0#0#false"},
      {"header 2 field 5", [](Qos& q) { q.SetHeader2Field5(5); }, h1, "##0##5#0#false"},
      {"header 2 field 6", [](Qos& q) { q.SetHeader2Field6(6); }, h1, "##0##0#6#false"},
      {"header 2 field 7", [](Qos& q) { q.SetHeader2Field7(true); }, h1, "##0##0#0#true"},
      {"IntList[5]", [](Qos& q) { q.SetIntList5(42); }, h1, h2},
      {"preset integer", [](Qos& q) { q.AppendPresetInt(11); }, h1, h2},
      {"preset text", [](Qos& q) { q.AppendPresetText("p"); }, h1, h2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Qos qos((dir_ / "missing.cfg").u16string());
    c.set(qos);
    EXPECT_EQ(qos.Header1(), c.header1);
    EXPECT_EQ(qos.Header2(), c.header2);
    EXPECT_EQ(qos.RecordCopy().TextAt(0), c.header1);
    EXPECT_EQ(qos.RecordCopy().TextAt(1), c.header2);
  }

  Qos qos((dir_ / "missing.cfg").u16string());
  qos.SetIntList5(42);
  EXPECT_EQ(qos.RecordCopy().comm().IntList[5], 42);
  // A preset integer and text each take the next slot; a report's own values come behind them.
  EXPECT_TRUE(qos.AppendPresetInt(11));
  EXPECT_TRUE(qos.AppendPresetText("p"));
  EXPECT_EQ(qos.RecordCopy().comm().IntNum, 7);
  EXPECT_EQ(qos.RecordCopy().comm().StrNum, 5);
  QosReport r(5039, 4);
  r.IntList = {5};
  r.StrList = {"t"};
  OnOtherThread([&] { qos.ReportNow(r); });
  QosRecord record = qos.RecordCopy();
  EXPECT_EQ(record.comm().IntList[6], 11);
  EXPECT_EQ(record.comm().IntList[7], 5);
  EXPECT_EQ(record.comm().IntNum, 8);
  EXPECT_EQ(record.TextAt(4), "p");
  EXPECT_EQ(record.TextAt(5), "t");
  EXPECT_EQ(record.comm().StrNum, 6);
  // The record's slots bound the presets: 30 integers, 10 texts.
  for (int i = 7; i < 30; ++i) EXPECT_TRUE(qos.AppendPresetInt(i));
  EXPECT_FALSE(qos.AppendPresetInt(30));
  for (int j = 5; j < 10; ++j) EXPECT_TRUE(qos.AppendPresetText("q"));
  EXPECT_FALSE(qos.AppendPresetText("q"));

  std::string a, b, c;
  qos.GetStringBlock(&a, &b, &c);
  EXPECT_EQ(a + b + c, "");
  qos.SetStringBlock("x", "y", "z");
  qos.GetStringBlock(&a, &b, &c);
  EXPECT_EQ(a + "|" + b + "|" + c, "x|y|z");
  qos.GetStringBlock(nullptr, &b, nullptr);

  uint16_t version[4] = {9, 9, 9, 9};
  qos.GetVersion(&version[0], &version[1], &version[2], &version[3]);
  EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{0, 0, 0, 0}));
  qos.SetVersion(1, 2, 3, 4);
  qos.GetVersion(&version[0], &version[1], &version[2], &version[3]);
  EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{1, 2, 3, 4}));

  EXPECT_TRUE(qos.Report(QosReport(5039, 6), 3));
  std::list<QosReport>* pending = qos.PendingList();
  ASSERT_NE(pending, nullptr);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(pending->front().qos_kind, 6);
  EXPECT_EQ(qos.PendingList(), pending);
}

TEST(QosTextTest, SecondCleanerReplacesSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"a,b\\c|d", "a b/c;d"}, {",,||\\\\", "  ;;//"}, {"\"{}", "\"{}"},  // left as they are
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    Qos::CleanSeparators(text);
    EXPECT_EQ(text, out) << in;
  }
}

}  // namespace
