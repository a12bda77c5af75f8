// The telemetry object: routing, the shared record, the common fields, the failed list, and
// reports reaching a real server on loopback.
#include "qos/qos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/json_text.h"
#include "loopback_http_server.h"
#include "qos/qos_common.h"
#include "qos/qos_http_handler.h"

namespace {

using namespace ulbo_dvq::adapt_for_imports::qos;
using qos_test::LoopbackHttpServer;
namespace fs = std::filesystem;

class QosTest : public ::testing::Test {
 protected:
  QosTest() {
    dir_ = fs::temp_directory_path() / ("qos_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    FailedReportList().Clear();
  }
  ~QosTest() override {
    FailedReportList().Clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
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
  fs::path dir_;
};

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

}  // namespace
