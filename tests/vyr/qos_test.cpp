#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "telemetry_client/qos_cs_meta.h"
#include "telemetry_client/qos_records.h"
#include "telemetry_client/qos_ss_meta.h"
#include "vyr/vyr_net.h"
#include "wire.h"

namespace {

const vyr_meta* cs(const char* name) { return vyr_find_meta_by_name(qos_cs_metalib(), name); }
const vyr_meta* ss(const char* name) { return vyr_find_meta_by_name(qos_ss_metalib(), name); }

// A report packet as the telemetry client sends it: one list element with
// the common description (two integers, two texts).
std::unique_ptr<QOSCSPkg> report_packet() {
  auto pkg = std::make_unique<QOSCSPkg>();
  std::memset(pkg.get(), 0, sizeof *pkg);
  pkg->Head.Magic = QOS_CS_MAGIC;
  pkg->Head.HeadLen = 0xAAAA;
  pkg->Head.BodyLen = 0xBBBB;
  pkg->Head.Cmd = QOS_REP;
  pkg->Head.ProtoVer = 11;
  pkg->Head.Seq = 0x01020304;
  QOSRep& rep = pkg->Body.QOSRep;
  rep.BusinessID = 100;
  std::strcpy(rep.CltID, "client-1");
  std::strcpy(rep.ServerID, "srv");
  rep.QosNum = 1;
  rep.QosList[0].QosID = 5039;
  rep.QosList[0].QosVal = 1;
  rep.QosList[0].AppendDescFlag = QOS_APPEND_DESC_COMM;
  QOSAppendDescComm& comm = rep.QosList[0].AppendDesc.Comm;
  comm.IntNum = 2;
  comm.IntList[0] = 7;
  comm.IntList[1] = -1;
  comm.StrNum = 2;
  std::strcpy(comm.StrList[0], "1.0.0.1");
  std::strcpy(comm.StrList[1], "");
  rep.Flag = 1;
  return pkg;
}

std::vector<uint8_t> expected_report(bool with_flag) {
  Wire body;
  body.be32(100).str("client-1").str("srv").be32(1);
  body.be32(5039).be32(1).be32(2);
  body.be32(2).be32(7).be32(0xFFFFFFFF).be32(2).str("1.0.0.1").str("");
  if (with_flag) body.be32(1);
  Wire w;
  w.be16(QOS_CS_MAGIC).be16(16).be16(static_cast<uint16_t>(body.size())).be16(QOS_REP).be32(11).be32(0x01020304);
  w.raw(body.bytes.data(), body.size());
  return w.bytes;
}

struct Result {
  int32_t code;
  std::vector<uint8_t> image;
};

template <typename T>
Result pack(const vyr_meta* meta, T& record, int32_t version, size_t room = sizeof(QOSCSPkg)) {
  std::vector<char> net(room);
  vyr_buffer n{net.data(), static_cast<int32_t>(room)};
  vyr_buffer h{reinterpret_cast<char*>(&record), static_cast<int32_t>(sizeof record)};
  int32_t code = vyr_host_to_net(meta, &n, &h, version);
  return {code, image_of(net.data(), n.iBuff)};
}

template <typename T>
int32_t unpack(const vyr_meta* meta, T& record, const std::vector<uint8_t>& image, int32_t version,
               int32_t* consumed = nullptr) {
  std::vector<char> net(image.begin(), image.end());
  vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
  vyr_buffer h{reinterpret_cast<char*>(&record), static_cast<int32_t>(sizeof record)};
  int32_t code = vyr_net_to_host(meta, &h, &n, version);
  if (consumed != nullptr) *consumed = n.iBuff;
  return code;
}

}  // namespace

TEST(QosRecords, ReportPacketPacksToItsExactBytesAndBack) {
  auto pkg = report_packet();
  Result r = pack(cs("QOSCSPkg"), *pkg, 0);
  ASSERT_EQ(r.code, 0) << vyr_error_text();
  EXPECT_EQ(r.image, expected_report(true));
  // The lengths are the image's; the host record keeps what it held.
  EXPECT_EQ(pkg->Head.HeadLen, 0xAAAA);
  EXPECT_EQ(pkg->Head.BodyLen, 0xBBBB);

  auto back = std::make_unique<QOSCSPkg>();
  std::memset(back.get(), 0, sizeof *back);
  int32_t consumed = 0;
  ASSERT_EQ(unpack(cs("QOSCSPkg"), *back, r.image, 11, &consumed), 0) << vyr_error_text();
  EXPECT_EQ(consumed, static_cast<int32_t>(r.image.size()));
  EXPECT_EQ(back->Head.HeadLen, 16);
  EXPECT_EQ(back->Head.BodyLen, r.image.size() - 16);
  EXPECT_EQ(back->Head.Seq, 0x01020304u);
  const QOSRep& rep = back->Body.QOSRep;
  EXPECT_STREQ(rep.CltID, "client-1");
  EXPECT_STREQ(rep.ServerID, "srv");
  EXPECT_EQ(rep.QosList[0].QosID, 5039);
  EXPECT_EQ(rep.QosList[0].AppendDesc.Comm.IntList[1], -1);
  EXPECT_STREQ(rep.QosList[0].AppendDesc.Comm.StrList[0], "1.0.0.1");
  EXPECT_EQ(rep.Flag, 1);

  // The head alone, as the client reads a reply first.
  QOSCSPkgHead head{};
  ASSERT_EQ(unpack(cs("QOSCSPkgHead"), head, r.image, 0, &consumed), 0);
  EXPECT_EQ(consumed, 16);
  EXPECT_EQ(head.ProtoVer, 11);
}

TEST(QosRecords, CutOffVersionsOfTheReport) {
  auto pkg = report_packet();
  Result v10 = pack(cs("QOSCSPkg"), *pkg, 10);
  ASSERT_EQ(v10.code, 0);
  EXPECT_EQ(v10.image, expected_report(false));
  EXPECT_EQ(pack(cs("QOSCSPkg"), *pkg, 0).image, pack(cs("QOSCSPkg"), *pkg, 99).image);
  EXPECT_EQ(pack(cs("QOSCSPkg"), *pkg, 11).image.size(), v10.image.size() + 4);
  Result refused = pack(cs("QOSCSPkg"), *pkg, 9);
  EXPECT_EQ(refused.code, VYR_ERR_VERSION);
  EXPECT_TRUE(refused.image.empty());

  // A version-10 image read as version 10: Flag gets its default.
  auto back = std::make_unique<QOSCSPkg>();
  std::memset(back.get(), 0x5A, sizeof *back);
  ASSERT_EQ(unpack(cs("QOSCSPkg"), *back, v10.image, 10), 0) << vyr_error_text();
  EXPECT_EQ(back->Body.QOSRep.Flag, 0);

  // The whole QOSRep record on its own.
  Result rep10 = pack(cs("QOSRep"), pkg->Body.QOSRep, 10);
  Result rep11 = pack(cs("QOSRep"), pkg->Body.QOSRep, 11);
  EXPECT_EQ(rep11.image.size(), rep10.image.size() + 4);
}

TEST(QosRecords, SelectorsAndCounts) {
  QOSCSQosRep rep{};
  rep.QosID = 1;
  rep.QosVal = 2;
  rep.AppendDescFlag = QOS_APPEND_DESC_NO;
  rep.AppendDesc.No.Res = 0x0A0B0C0D;
  EXPECT_EQ(pack(cs("QOSCSQosRep"), rep, 0).image, Wire().be32(1).be32(2).be32(0).be32(0x0A0B0C0D).bytes);
  rep.AppendDescFlag = QOS_APPEND_DESC_COMM;
  rep.AppendDesc.Comm = {};
  EXPECT_EQ(pack(cs("QOSCSQosRep"), rep, 0).image, Wire().be32(1).be32(2).be32(2).be32(0).be32(0).bytes);

  QOSGetReq req{};
  req.BusinessID = 100;
  req.QosResFlag = 24;
  req.SpdFlag = 0;
  req.SpdData.Rtt = 9;
  EXPECT_EQ(pack(cs("QOSGetReq"), req, 0).image, Wire().be32(100).be16(24).be16(0).bytes);
  req.SpdFlag = 1;
  EXPECT_EQ(pack(cs("QOSGetReq"), req, 0).image.size(), 16u);

  // Missing default-carrying entries: AppendDescFlag defaults to 2, Magic to 30066.
  QOSCSPkgHead head{};
  std::vector<uint8_t> image = Wire().be16(0).be16(16).be16(0).be16(3).be32(11).be32(5).bytes;
  ASSERT_EQ(unpack(cs("QOSCSPkgHead"), head, image, 0), 0);
  EXPECT_EQ(head.Cmd, 3);
}

TEST(QosRecords, ServerHeadOfEightBytesAcrossVersions) {
  auto make = [](uint32_t first_body_word) {
    Wire w;
    w.be16(QOS_SS_MAGIC).be16(8).be16(24).be16(QOS_SS_GET_REQ);
    w.be32(first_body_word).be32(0x7F000001).be16(80).be16(3).be32(11).be32(42).be16(4).be16(0);
    return w.bytes;
  };
  auto pkg = std::make_unique<QOSSSPkg>();
  std::memset(pkg.get(), 0x33, sizeof *pkg);
  ASSERT_EQ(unpack(ss("QOSSSPkg"), *pkg, make(100), 10), 0) << vyr_error_text();
  EXPECT_EQ(pkg->Head.Len, 0);         // not carried: default
  EXPECT_EQ(pkg->Head.Buff[0], 0x33);  // count 0: left as it was
  EXPECT_EQ(pkg->Body.QosGetReq.BusinessID, 100);
  EXPECT_EQ(pkg->Body.QosGetReq.Seq, 42u);

  // Read as version 11 the body's first word is taken as Len...
  std::memset(pkg.get(), 0, sizeof *pkg);
  ASSERT_EQ(unpack(ss("QOSSSPkg"), *pkg, make(4), 11), 0) << vyr_error_text();
  EXPECT_EQ(pkg->Head.Len, 4);
  // ...and the head's length still puts the body at byte 8.
  EXPECT_EQ(pkg->Body.QosGetReq.BusinessID, 4);
  EXPECT_EQ(pkg->Body.QosGetReq.ReqPort, 80);
  // A Len above 256 is refused.
  EXPECT_EQ(unpack(ss("QOSSSPkg"), *pkg, make(257), 11), VYR_ERR_REFER_VALUE);
}

TEST(QosRecords, TruncatedRepliesFailCleanly) {
  auto pkg = report_packet();
  Result r = pack(cs("QOSCSPkg"), *pkg, 0);
  ASSERT_EQ(r.code, 0);
  auto back = std::make_unique<QOSCSPkg>();
  for (size_t cut = 0; cut < r.image.size(); cut += 7) {
    std::vector<uint8_t> part(r.image.begin(), r.image.begin() + static_cast<long>(cut));
    if (part.empty()) continue;
    EXPECT_LT(unpack(cs("QOSCSPkg"), *back, part, 11), 0) << cut;
  }
  // A body length beyond the image.
  std::vector<uint8_t> bad = r.image;
  bad[4] = 0xFF;
  EXPECT_EQ(unpack(cs("QOSCSPkg"), *back, bad, 11), VYR_ERR_NET_NO_SPACE);
}

TEST(QosRecords, UnknownCommandPacksAnEmptyBody) {
  auto pkg = report_packet();
  pkg->Head.Cmd = 9;
  Result r = pack(cs("QOSCSPkg"), *pkg, 0);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.image, Wire().be16(QOS_CS_MAGIC).be16(16).be16(0).be16(9).be32(11).be32(0x01020304).bytes);
  auto back = std::make_unique<QOSCSPkg>();
  std::memset(back.get(), 0x11, sizeof *back);
  ASSERT_EQ(unpack(cs("QOSCSPkg"), *back, r.image, 11), 0);
  EXPECT_EQ(back->Body.QOSRep.BusinessID, 0x11111111);  // nothing read, nothing changed
}
