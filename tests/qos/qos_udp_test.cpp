// Reports on the UDP channel reach a receiver on this machine's telemetry port (8000, so this
// suite holds a lock), and a report the packet cannot hold goes to the failed list.
#include "qos/qos.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "qos/qos_common.h"

namespace {

using namespace ulbo_dvq::adapt_for_imports::qos;
namespace fs = std::filesystem;

TEST(QosUdpTest, ReportIsOnePacketAndAnOversizedOneIsKept) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8000);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port 8000 is taken";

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
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  unsigned char packet[20156];
  const ssize_t n = recv(fd, packet, sizeof packet, 0);
  ASSERT_GT(n, 16);
  EXPECT_EQ((packet[0] << 8) | packet[1], 30066);  // magic
  EXPECT_EQ((packet[6] << 8) | packet[7], 5);       // QOS_REP
  EXPECT_EQ(FailedReportList().Count(), 0u);

  // Eleven texts do not fit the packet's ten slots.
  QosReport lineup(5040, 5);
  lineup.channel = 2;
  lineup.StrList.assign(7, "champ");
  std::thread([&] { EXPECT_FALSE(qos.ReportNow(lineup)); }).join();
  ASSERT_EQ(FailedReportList().Count(), 1u);
  EXPECT_EQ(FailedReportList().Entries()[0].key.rfind("udp_", 0), 0u);
  FailedReportList().Clear();
  close(fd);
  fs::remove(cfg);
}

// A UDP server at a numeric address that never answers: making its handle takes three 2 s
// waits, which run on the set-up thread. No report call waits for them, nor does the stop; the
// reports made meanwhile end in the failed list.
TEST(QosUdpTest, SilentServerBlocksNoReportAndNoStop) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8000);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port 8000 is taken";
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
    char buf[64];
    EXPECT_GT(recv(fd, buf, sizeof buf, MSG_DONTWAIT), 0);
  }
  EXPECT_EQ(FailedReportList().Count(), 3u);
  FailedReportList().Clear();
  close(fd);
  fs::remove(cfg);
}

}  // namespace
