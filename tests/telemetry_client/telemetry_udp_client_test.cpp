#include "telemetry_client/telemetry_udp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "fake_connd.h"

namespace {

using Clock = std::chrono::steady_clock;
using Mode = FakeConnd::Mode;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

QOSRep SampleReport() {
  QOSRep r{};
  r.BusinessID = 5039;
  std::memset(r.CltID, 'c', sizeof r.CltID);  // 32 bytes, no NUL
  std::memset(r.ServerID, 's', sizeof r.ServerID);
  r.QosNum = 1;
  r.QosList[0].QosID = 12;
  r.QosList[0].QosVal = 34;
  r.QosList[0].AppendDescFlag = QOS_APPEND_DESC_COMM;
  r.QosList[0].AppendDesc.Comm.IntNum = 2;
  r.QosList[0].AppendDesc.Comm.IntList[0] = 7;
  r.QosList[0].AppendDesc.Comm.IntList[1] = -8;
  r.QosList[0].AppendDesc.Comm.StrNum = 1;
  std::strcpy(r.QosList[0].AppendDesc.Comm.StrList[0], "text");
  return r;
}

struct Created {
  brelm_protohandle* handle = nullptr;
  int result = -2;
  std::string error;
  ~Created() { brelm_close_protohandle(&handle); }
};

void Create(Created& c, const char* host, uint16_t port) {
  char error[256] = "untouched";
  c.result = brelm_create_protohandle_port(&c.handle, 0, host, port, error, sizeof error);
  c.error = error;
}

TEST(UdpClient, HostNameHandleSendsNothingUntilAReport) {
  FakeConnd connd(Mode::kAnswer, {});
  Created c;
  Create(c, "localhost", connd.port());
  ASSERT_EQ(c.result, 0) << c.error;
  ASSERT_NE(c.handle, nullptr);
  ASSERT_EQ(c.handle->connd_count, 1);
  const brelm_connd& d = c.handle->connds[0];
  EXPECT_STREQ(d.address, "localhost");
  EXPECT_STREQ(d.mask, "0.0.0.0");
  EXPECT_EQ(d.flags, 24u);
  EXPECT_EQ(d.game_server_count, 1u);
  EXPECT_STREQ(d.game_servers[0], "localhost");
  EXPECT_EQ(d.addresses[0].port, connd.port());
  EXPECT_EQ(c.handle->chosen_connd, 0);
  EXPECT_EQ(c.handle->result_flags, 8u);
  EXPECT_EQ(c.handle->probe_count, 0);
  EXPECT_EQ(c.handle->sockets[0].state, BRELM_SOCKET_DONE);
  EXPECT_EQ(connd.WaitForPackets(1, 100), 0u);

  QOSRep report = SampleReport();
  uint32_t before = c.handle->sequence;
  EXPECT_GT(brelm_send_report(c.handle, nullptr, &report), 0);
  EXPECT_GT(brelm_send_report(c.handle, nullptr, &report), 0);
  ASSERT_EQ(connd.WaitForPackets(2, 2000), 2u);
  std::vector<QOSCSPkg> got = connd.Received();
  EXPECT_EQ(got[0].Head.Cmd, QOS_REP);
  EXPECT_EQ(got[0].Head.Magic, QOS_CS_MAGIC);
  EXPECT_EQ(got[0].Head.ProtoVer, 11);
  EXPECT_EQ(got[0].Head.Seq, before + 1);
  EXPECT_EQ(got[1].Head.Seq, before + 2);
  const QOSRep& sent = got[0].Body.QOSRep;
  EXPECT_EQ(sent.BusinessID, 5039);
  EXPECT_EQ(std::string(sent.CltID), std::string(31, 'c'));
  EXPECT_EQ(std::string(sent.ServerID), std::string(31, 's'));
  EXPECT_EQ(sent.QosList[0].QosVal, 34);
  EXPECT_EQ(sent.QosList[0].AppendDesc.Comm.IntList[1], -8);
  EXPECT_STREQ(sent.QosList[0].AppendDesc.Comm.StrList[0], "text");
  // The caller's record is not changed.
  EXPECT_EQ(report.CltID[31], 'c');

  brelm_protohandle* h = c.handle;
  EXPECT_EQ(brelm_close_protohandle(&c.handle), 0);
  EXPECT_EQ(c.handle, nullptr);
  (void)h;
  EXPECT_EQ(brelm_close_protohandle(&c.handle), 0);
}

TEST(UdpClient, NumericHostAsksForTheConndList) {
  FakeConnd::Answer answer;
  answer.mask = "255.255.0.0";
  answer.game_servers = {"127.0.9.9", "127.0.9.10"};
  FakeConnd connd(Mode::kAnswer, answer);
  Created c;
  Create(c, "127.0.0.1", connd.port());
  ASSERT_EQ(c.result, 0) << c.error;
  const brelm_connd& d = c.handle->connds[0];
  EXPECT_STREQ(d.address, "127.0.0.1");
  EXPECT_EQ(d.group_id, 7);
  EXPECT_EQ(d.flags, 24u);
  EXPECT_STREQ(d.mask, "255.255.0.0");
  ASSERT_EQ(d.game_server_count, 2u);
  EXPECT_STREQ(d.game_servers[1], "127.0.9.10");
  EXPECT_EQ(d.address_count, 1u);

  std::vector<QOSCSPkg> got = connd.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Head.Cmd, QOS_GET_REQ);
  EXPECT_EQ(got[0].Body.QOSGetReq.BusinessID, 100);
  EXPECT_EQ(got[0].Body.QOSGetReq.QosResFlag, 24);
  EXPECT_EQ(got[0].Body.QOSGetReq.SpdFlag, 0);

  QOSRep report = SampleReport();
  EXPECT_GT(brelm_send_report(c.handle, nullptr, &report), 0);
  ASSERT_EQ(connd.WaitForPackets(2, 2000), 2u);
  got = connd.Received();
  EXPECT_EQ(got[1].Head.Cmd, QOS_REP);
  EXPECT_EQ(got[1].Head.Seq, got[0].Head.Seq + 1);
}

TEST(UdpClient, ConndChosenForALocalAddress) {
  struct Case {
    const char* mask;
    std::vector<std::string> game_servers;
    bool chosen;
  } cases[] = {
      {"255.255.0.0", {}, true},                            // same subnet
      {"255.255.255.0", {}, false},                         // other subnet, not a game server
      {"255.255.255.0", {"127.0.5.4", "127.0.5.5"}, true},  // among the game servers
  };
  for (const Case& k : cases) {
    FakeConnd::Answer answer;
    answer.mask = k.mask;
    answer.game_servers = k.game_servers;
    FakeConnd connd(Mode::kAnswer, answer);
    Created c;
    Create(c, "127.0.0.1", connd.port());
    ASSERT_EQ(c.result, 0) << c.error;
    QOSRep report = SampleReport();
    int r = brelm_send_report(c.handle, "127.0.5.5", &report);
    if (k.chosen) {
      EXPECT_GT(r, 0) << k.mask;
      EXPECT_EQ(connd.WaitForPackets(2, 2000), 2u);
    } else {
      EXPECT_EQ(r, -1) << k.mask;
    }
  }
}

TEST(UdpClient, AnswerWithAnotherSequenceIsPassedOver) {
  FakeConnd connd(Mode::kWrongSeqOnce, {});
  Created c;
  auto start = Clock::now();
  Create(c, "127.0.0.1", connd.port());
  ASSERT_EQ(c.result, 0) << c.error;
  EXPECT_GE(MsSince(start), 1900);  // the first try waited out its 2 s
  std::vector<QOSCSPkg> got = connd.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Head.Seq, got[0].Head.Seq + 1);
}

TEST(UdpClient, StrayDatagramDoesNotEndTheFetch) {
  FakeConnd connd(Mode::kGarbageOnce, {});
  Created c;
  auto start = Clock::now();
  Create(c, "127.0.0.1", connd.port());
  ASSERT_EQ(c.result, 0) << c.error;
  EXPECT_LT(MsSince(start), 1500);  // the answer right behind it counted
  EXPECT_EQ(connd.Received().size(), 1u);
}

TEST(UdpClient, ConndThatNeverAnswersCorrectlyFailsAfterThreeTries) {
  for (Mode mode : {Mode::kSilent, Mode::kWrongSeqAlways}) {
    FakeConnd connd(mode, {});
    Created c;
    auto start = Clock::now();
    Create(c, "127.0.0.1", connd.port());
    int64_t took = MsSince(start);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.handle, nullptr);
    EXPECT_EQ(c.error, "brelm_get_qosconnd_iplist fail");
    EXPECT_GE(took, 5800);
    EXPECT_LT(took, 9000);
    EXPECT_EQ(connd.Received().size(), 3u);
  }
}

TEST(UdpClient, AnswerWithoutAConnd) {
  FakeConnd::Answer answer;
  answer.connd_count = 0;
  FakeConnd connd(Mode::kAnswer, answer);
  Created c;
  Create(c, "127.0.0.1", connd.port());
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.error, "brelm_get_qosconnd_iplist fail");
}

TEST(UdpClient, FirstConndOtherThanTheHostIsQueriedThenRefused) {
  FakeConnd other(Mode::kAnswer, {}, "127.0.0.2");
  FakeConnd::Answer answer;
  answer.connd_ip = "127.0.0.2";
  answer.connd_port = other.port();
  FakeConnd connd(Mode::kAnswer, answer);
  Created c;
  char error[256];
  c.result = brelm_create_protohandle_port(&c.handle, 77, "127.0.0.1", connd.port(), error, sizeof error);
  EXPECT_EQ(c.result, -1);
  EXPECT_STREQ(error, "brelm_find_connd_by_ip fail");
  std::vector<QOSCSPkg> queried = other.Received();
  ASSERT_EQ(queried.size(), 1u);
  EXPECT_EQ(queried[0].Head.Cmd, QOS_GET_REQ);
  EXPECT_EQ(queried[0].Body.QOSGetReq.BusinessID, 77);
  EXPECT_EQ(queried[0].Body.QOSGetReq.QosResFlag, 8);
}

TEST(UdpClient, ErrorTextIsCutToTheBuffer) {
  brelm_protohandle* h = nullptr;
  char error[5];
  std::memset(error, 'x', sizeof error);
  std::string too_long(200, 'h');
  EXPECT_EQ(brelm_create_protohandle_port(&h, 0, too_long.c_str(), 8000, error, sizeof error), -1);
  EXPECT_STREQ(error, "brel");
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(brelm_create_protohandle_port(nullptr, 0, "localhost", 8000, nullptr, 0), -1);
  QOSRep report{};
  EXPECT_EQ(brelm_send_report(nullptr, nullptr, &report), -1);
}

TEST(UdpClient, SpeedResultAndScore) {
  brelm_probe_slot probes[4] = {};
  probes[0] = {1, 0, 0, 20, BRELM_PROBE_ANSWERED};
  probes[1] = {2, 0, 0, 40, BRELM_PROBE_ANSWERED};
  probes[2] = {3, 0, 0, 0, BRELM_PROBE_LOST};
  probes[3] = {4, 0, 0, 9000, BRELM_PROBE_ANSWERED};  // out of range: left out
  brelm_speed_result r{};
  ASSERT_TRUE(brelm_speed_result_of(probes, 4, &r));
  EXPECT_EQ(r.loss_percent, 25);  // 1 lost of 4
  EXPECT_EQ(r.mean_ms, (20 + 40 + 3000) / 3);
  EXPECT_EQ(r.deviation_ms, 1400);  // sqrt((400 + 1600 + 9000000) / 3 - 1020^2), cut
  brelm_probe_slot none[2] = {};
  EXPECT_FALSE(brelm_speed_result_of(none, 2, &r));

  struct Case {
    uint16_t mean, deviation, loss;
    int score;
  } cases[] = {
      {20, 5, 0, 100}, {100, 5, 0, 90}, {75, 5, 0, 95},  {20, 30, 0, 80}, {20, 5, 2, 90},
      {20, 5, 30, 50}, {3000, 5, 0, 0}, {20, 600, 0, 0}, {20, 5, 70, 0},
  };
  for (const Case& k : cases) {
    brelm_speed_result s{k.mean, k.deviation, k.loss, 0};
    EXPECT_NEAR(brelm_speed_score(s), k.score, 1) << k.mean << " " << k.deviation << " " << k.loss;
  }
}

TEST(UdpClient, ServerSidePackagesRoundTrip) {
  FakeConnd connd(Mode::kAnswer, {});
  Created c;
  Create(c, "localhost", connd.port());
  ASSERT_EQ(c.result, 0) << c.error;
  auto pkg = std::make_unique<QOSSSPkg>();
  pkg->Head.Magic = QOS_SS_MAGIC;
  pkg->Head.Cmd = QOS_SS_GET_REQ;
  pkg->Head.Len = 3;
  std::memcpy(pkg->Head.Buff, "abc", 3);
  pkg->Body.QosGetReq.BusinessID = 9;
  pkg->Body.QosGetReq.Seq = 1234;
  std::vector<char> buffer(30000);
  int length = static_cast<int>(buffer.size());
  ASSERT_EQ(brelm_pack_ss_pkg(c.handle, pkg.get(), buffer.data(), &length), 0);
  auto back = std::make_unique<QOSSSPkg>();
  ASSERT_EQ(brelm_unpack_ss_pkg(c.handle, buffer.data(), length, back.get()), 0);
  EXPECT_EQ(back->Head.Len, 3);
  EXPECT_EQ(std::memcmp(back->Head.Buff, "abc", 3), 0);
  EXPECT_EQ(back->Body.QosGetReq.BusinessID, 9);
  EXPECT_EQ(back->Body.QosGetReq.Seq, 1234u);
  EXPECT_EQ(brelm_connd_score(c.handle, "localhost"), -1);  // no connd has a score
}

}  // namespace
