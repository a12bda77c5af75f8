// Reports on the UDP channel reach a receiver on this machine's telemetry port (8000, so this
// suite holds a lock), and a report the packet cannot hold goes to the failed list.
#include "qos/qos.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "loopback_udp_receiver.h"
#include "qos/qos_common.h"

namespace {

using namespace ulbo_dvq::adapt_for_imports::qos;
namespace fs = std::filesystem;

TEST(QosUdpTest, ReportIsOnePacketAndAnOversizedOneIsKept) {
  qel_test::LoopbackUdpReceiver receiver(8000);
  ASSERT_TRUE(receiver.bound()) << "port 8000 is taken (socket error " << receiver.error() << ")";

  const fs::path cfg = fs::temp_directory_path() / ("qos_udp_" + std::to_string(::getpid()) + ".cfg");
  std::ofstream(cfg) << "[qos]\nudp_server=127.0.0.1.invalid\nsecond_server=localhost\n";
  FailedReportList().Clear();
  {
    // Handle 1 cannot be made: nothing is sent, the report is kept under "udp_".
    Qos qos(cfg.u16string());
    QosReport r(5039, 1);
    r.channel = 2;
    std::thread([&] { EXPECT_FALSE(qos.ReportNow(r)); }).join();
    ASSERT_EQ(FailedReportList().Count(), 1u);
    EXPECT_EQ(FailedReportList().Entries()[0].key.rfind("udp_", 0), 0u);
  }
  FailedReportList().Clear();
  std::ofstream(cfg) << "[qos]\nudp_server=localhost\nsecond_server=localhost\n";
  Qos qos(cfg.u16string());
  QosReport r(5039, 3);
  r.channel = 2;
  r.IntList = {1};
  std::thread([&] { EXPECT_TRUE(qos.ReportNow(r)); }).join();
  const std::optional<std::string> received = receiver.Receive(2000);
  ASSERT_TRUE(received.has_value());
  const auto* packet = reinterpret_cast<const unsigned char*>(received->data());
  ASSERT_GT(received->size(), 16u);
  EXPECT_EQ((packet[0] << 8) | packet[1], 30066);  // magic
  EXPECT_EQ((packet[6] << 8) | packet[7], 5);      // QOS_REP
  EXPECT_EQ(FailedReportList().Count(), 0u);

  // Eleven texts do not fit the packet's ten slots.
  QosReport lineup(5040, 5);
  lineup.channel = 2;
  lineup.StrList.assign(7, "champ");
  std::thread([&] { EXPECT_FALSE(qos.ReportNow(lineup)); }).join();
  ASSERT_EQ(FailedReportList().Count(), 1u);
  EXPECT_EQ(FailedReportList().Entries()[0].key.rfind("udp_", 0), 0u);
  FailedReportList().Clear();
  fs::remove(cfg);
}

// A UDP server at a numeric address that never answers: making its handle takes three 2 s
// waits, which run on the set-up thread. No report call waits for them, nor does the stop; the
// reports made meanwhile end in the failed list.
TEST(QosUdpTest, SilentServerBlocksNoReportAndNoStop) {
  qel_test::LoopbackUdpReceiver receiver(8000);
  ASSERT_TRUE(receiver.bound()) << "port 8000 is taken (socket error " << receiver.error() << ")";
  const fs::path cfg = fs::temp_directory_path() / ("qos_udp_silent_" + std::to_string(::getpid()) + ".cfg");
  std::ofstream(cfg) << "[qos]\nudp_server=127.0.0.1\nsecond_server=localhost\nweb_server=localhost\n";
  FailedReportList().Clear();
  using Clock = std::chrono::steady_clock;
  {
    Qos qos(cfg.u16string());
    const auto longest = std::chrono::milliseconds(500);
    for (int kind = 1; kind <= 2; ++kind) {
      std::thread([&] {
        const auto start = Clock::now();
        EXPECT_TRUE(qos.ReportNow(QosReport(5039, kind)));  // waits for the set-up
        EXPECT_LT(Clock::now() - start, longest);
      }).join();
    }
    // The creator thread's report runs on the telemetry worker, which is not held up either.
    auto start = Clock::now();
    EXPECT_TRUE(qos.Report(QosReport(5039, 3), 1));
    EXPECT_TRUE(qos.WaitForPosted(5000));
    EXPECT_LT(Clock::now() - start, longest);
    start = Clock::now();
    EXPECT_TRUE(qos.WaitForStop(1000));
    EXPECT_LT(Clock::now() - start, longest);
    EXPECT_EQ(FailedReportList().Count(), 3u);
    // Nothing was answered, so the set-up is still waiting.
    EXPECT_GT(receiver.Receive(0).value_or("").size(), 0u);
  }
  EXPECT_EQ(FailedReportList().Count(), 3u);
  FailedReportList().Clear();
  fs::remove(cfg);
}

}  // namespace
