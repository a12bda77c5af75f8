// Reports on the UDP channel reach a receiver on this machine's telemetry port (8000, so this
// suite holds a lock), and a report the packet cannot hold goes to the failed list.
#include "qos/qos.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
