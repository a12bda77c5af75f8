#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "vyr/vyr_net.h"
#include "wire.h"

namespace {

// Host forms of the fixture records (tests/data/vyr/fixture.vmd).
struct Numbers {
  int8_t I8;
  uint16_t U16;
  int32_t I32;
  uint32_t U32;
  int32_t L;
  uint32_t UL;
  int64_t I64;
  float F;
  double D;
  char16_t W;
  uint32_t Ip;
  vyr_datetime_t Dt;
  int32_t Skip;
};
struct Texts {
  char Name[32];
  char16_t Wide[8];
  int32_t Count;
  char Words[3][8];
  int32_t Color;
};
struct Versioned {
  uint16_t Ver;
  int32_t Base;
  int16_t Later[3];
  char Newest[8];
};
struct Holder {
  Versioned Inner;
  int32_t After;
};
struct Chooser {
  int32_t Sel;
  int32_t U;
  int32_t D;
  uint16_t Tail;
};
struct Prefixed {
  int32_t X;
  uint16_t Y;
};

template <typename T>
struct Packed {
  int32_t code;
  std::vector<uint8_t> image;
  int32_t host_length;
};

template <typename T>
Packed<T> pack(const char* meta, T& record, int32_t version = 0, size_t room = 4096) {
  std::vector<char> net(room);
  vyr_buffer n{net.data(), static_cast<int32_t>(room)};
  vyr_buffer h{reinterpret_cast<char*>(&record), static_cast<int32_t>(sizeof record)};
  int32_t code = vyr_host_to_net(fixture_meta(meta), &n, &h, version);
  return {code, image_of(net.data(), n.iBuff), h.iBuff};
}

template <typename T>
int32_t unpack(const char* meta, T& record, const std::vector<uint8_t>& image, int32_t version = 0, int keep = 0,
               int32_t* consumed = nullptr) {
  std::vector<char> net(image.begin(), image.end());
  vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
  vyr_buffer h{reinterpret_cast<char*>(&record), static_cast<int32_t>(sizeof record)};
  int32_t code = vyr_net_to_host_ex(fixture_meta(meta), &h, &n, version, keep);
  if (consumed != nullptr) *consumed = n.iBuff;
  return code;
}

bool detail_has(const char* part) { return std::strstr(vyr_error_text(), part) != nullptr; }

}  // namespace

TEST(VyrNet, FixtureLayoutMatchesTheTestStructures) {
  EXPECT_EQ(vyr_get_meta_size(fixture_meta("Numbers")), static_cast<int32_t>(sizeof(Numbers)));
  EXPECT_EQ(vyr_get_meta_size(fixture_meta("Texts")), static_cast<int32_t>(sizeof(Texts)));
  EXPECT_EQ(vyr_get_meta_size(fixture_meta("Versioned")), static_cast<int32_t>(sizeof(Versioned)));
  EXPECT_EQ(vyr_get_meta_size(fixture_meta("Holder")), static_cast<int32_t>(sizeof(Holder)));
  EXPECT_EQ(vyr_get_meta_size(fixture_meta("Chooser")), static_cast<int32_t>(sizeof(Chooser)));
  EXPECT_EQ(vyr_get_meta_size(fixture_meta("Prefixed")), 8);
  EXPECT_EQ(vyr_get_entry_host_offset(vyr_find_entry_by_name(fixture_meta("Numbers"), "Dt")),
            static_cast<int32_t>(offsetof(Numbers, Dt)));
}

TEST(VyrNet, NumbersTravelBigEndianAndComeBack) {
  Numbers in{};
  in.I8 = -2;
  in.U16 = 0x1234;
  in.I32 = -5;
  in.U32 = 0xA1B2C3D4;
  in.L = 7;
  in.UL = 8;
  in.I64 = 0x0102030405060708;
  in.F = 1.5f;
  in.D = -2.25;
  in.W = u'Z';
  in.Ip = 0x7F000001;
  in.Dt = {{2026, 12, 29}, {20, 15, 30}};
  in.Skip = 55;
  Packed<Numbers> p = pack("Numbers", in);
  ASSERT_EQ(p.code, 0) << vyr_error_text();
  uint32_t fbits, dbits_hi;
  std::memcpy(&fbits, &in.F, 4);
  uint64_t dbits;
  std::memcpy(&dbits, &in.D, 8);
  dbits_hi = static_cast<uint32_t>(dbits >> 32);
  (void)dbits_hi;
  uint32_t date, time;
  std::memcpy(&date, &in.Dt.date, 4);
  std::memcpy(&time, &in.Dt.time, 4);
  Wire w;
  w.u8(0xFE).be16(0x1234).be32(0xFFFFFFFB).be32(0xA1B2C3D4).be32(7).be32(8).be64(0x0102030405060708);
  w.be32(fbits).be64(dbits).be16(u'Z').be32(0x7F000001).be64((uint64_t{time} << 32) | date);
  EXPECT_EQ(p.image, w.bytes);  // Skip (never sent) has no image
  EXPECT_EQ(p.host_length, static_cast<int32_t>(sizeof(Numbers)));
  Numbers out{};
  out.Skip = 99;
  ASSERT_EQ(unpack("Numbers", out, p.image), 0) << vyr_error_text();
  EXPECT_EQ(out.I8, -2);
  EXPECT_EQ(out.U16, 0x1234);
  EXPECT_EQ(out.U32, 0xA1B2C3D4);
  EXPECT_EQ(out.I64, 0x0102030405060708);
  EXPECT_EQ(out.D, -2.25);
  EXPECT_EQ(out.Dt.date.year, 2026);
  EXPECT_EQ(out.Dt.time.seconds, 30);
  EXPECT_EQ(out.Skip, 99);
}

TEST(VyrNet, StringsWideStringsAndCountedArrays) {
  Texts in{};
  std::memset(in.Name, 'n', 31);
  in.Wide[0] = u'h';
  in.Wide[1] = u'i';
  in.Count = 2;
  std::strcpy(in.Words[0], "");
  std::strcpy(in.Words[1], "seven77");
  std::strcpy(in.Words[2], "unsent");
  in.Color = 3;
  Packed<Texts> p = pack("Texts", in);
  ASSERT_EQ(p.code, 0) << vyr_error_text();
  Wire w;
  w.str(std::string(31, 'n'));
  w.be32(6).raw(in.Wide, 4).u8(0).u8(0);
  w.be32(2).str("").str("seven77").be32(3);
  EXPECT_EQ(p.image, w.bytes);

  Texts out;
  std::memset(&out, 'x', sizeof out);
  ASSERT_EQ(unpack("Texts", out, p.image), 0) << vyr_error_text();
  EXPECT_EQ(std::string(out.Name), std::string(31, 'n'));
  EXPECT_EQ(out.Wide[1], u'i');
  EXPECT_EQ(out.Wide[2], 0);
  EXPECT_EQ(out.Wide[3], static_cast<char16_t>(0x7878));  // behind the NUL: unchanged
  EXPECT_STREQ(out.Words[1], "seven77");
  EXPECT_EQ(out.Words[0][1], 'x');
  EXPECT_EQ(out.Words[2][0], 'x');  // not carried: unchanged
  EXPECT_EQ(out.Color, 3);

  // A refer of 0 leaves the array out; one above the count is refused.
  in.Count = 0;
  Packed<Texts> none = pack("Texts", in);
  ASSERT_EQ(none.code, 0);
  EXPECT_EQ(none.image.size(), w.size() - 5 - 12);  // both words gone
  in.Count = 4;
  EXPECT_EQ(pack("Texts", in).code, VYR_ERR_REFER_VALUE);
  EXPECT_TRUE(detail_has(
      "; invalid refer value: expect refer_value<4> in [0, array_count<3>] about entry<Words> of meta<Texts>"));
  in.Count = -1;
  EXPECT_EQ(pack("Texts", in).code, VYR_ERR_REFER_VALUE);

  // 32 characters without a NUL do not fit a 32-byte buffer.
  in.Count = 0;
  std::memset(in.Name, 'n', 32);
  EXPECT_EQ(pack("Texts", in).code, VYR_ERR_STRING_LENGTH);
  EXPECT_TRUE(detail_has("; entry<Name> of meta<Texts> lib_src\\vyr\\vyr_net:"));
  // A wide string without its NUL neither.
  in.Name[0] = 0;
  for (char16_t& c : in.Wide) c = u'w';
  EXPECT_EQ(pack("Texts", in).code, VYR_ERR_STRING_LENGTH);
  EXPECT_TRUE(detail_has("; wstring length error: real_len<18> available_len<16>"));
}

TEST(VyrNet, BadStringsInTheImageAreRefused) {
  auto image = [](const Wire& name) {
    Wire w = name;
    w.be32(2).u8('a').u8(0).u8(0).be32(0).be32(0);  // Wide "a", Count 0, Color 0
    return w.bytes;
  };
  struct Case {
    const char* what;
    Wire name;
    int32_t code;
  };
  std::vector<Case> cases;
  cases.push_back({"length 0", Wire().be32(0), VYR_ERR_NET_NO_SPACE});
  cases.push_back({"no NUL", Wire().be32(2).u8('a').u8('b'), VYR_ERR_STRING_LENGTH});
  Wire longer;
  longer.be32(33);
  for (int i = 0; i < 32; ++i) longer.u8('c');
  longer.u8(0);
  cases.push_back({"33 for 32", longer, VYR_ERR_STRING_LENGTH});
  cases.push_back({"past the image", Wire().be32(500).u8('a'), VYR_ERR_NET_NO_SPACE});
  cases.push_back({"negative", Wire().be32(0xFFFFFFF0u), VYR_ERR_NET_NO_SPACE});
  for (const Case& c : cases) {
    Texts out{};
    EXPECT_EQ(unpack("Texts", out, image(c.name)), c.code) << c.what << ": " << vyr_error_text();
  }
  // A prefix that ends at the image end.
  Texts out{};
  EXPECT_EQ(unpack("Texts", out, std::vector<uint8_t>{0, 0, 0, 1}), VYR_ERR_NET_NO_SPACE);
  EXPECT_TRUE(detail_has("; net-buffer NOT enough: expect end<"));
}

TEST(VyrNet, NetRoomIsExactAndFailuresReportWhatWasWritten) {
  Texts in{};
  std::strcpy(in.Name, "abc");
  Packed<Texts> full = pack("Texts", in);
  ASSERT_EQ(full.code, 0);
  Packed<Texts> exact = pack("Texts", in, 0, full.image.size());
  EXPECT_EQ(exact.code, 0);
  EXPECT_EQ(exact.image, full.image);
  Packed<Texts> short_one = pack("Texts", in, 0, full.image.size() - 1);
  EXPECT_EQ(short_one.code, VYR_ERR_NET_NO_SPACE);
  // Name (8), Wide (6) and Count (4) made it; Color did not.
  EXPECT_EQ(short_one.image.size(), full.image.size() - 4);
  EXPECT_EQ(short_one.host_length, static_cast<int32_t>(offsetof(Texts, Count) + 4));
}

TEST(VyrNet, VersionsCutOffsAndIndicators) {
  Versioned in{};
  in.Base = 5;
  in.Later[0] = 1;
  in.Later[1] = 2;
  in.Later[2] = 3;
  std::strcpy(in.Newest, "abc");

  Packed<Versioned> refused = pack("Versioned", in, 9);
  EXPECT_EQ(refused.code, VYR_ERR_VERSION);
  EXPECT_EQ(refused.image.size(), 0u);
  EXPECT_EQ(refused.host_length, 0);
  EXPECT_TRUE(
      detail_has("; invalid parameter: expect a_iVersion<9> NOT less than base_version<10> of meta<Versioned>"));

  Packed<Versioned> v11 = pack("Versioned", in, 11);
  ASSERT_EQ(v11.code, 0);
  EXPECT_EQ(in.Ver, 11);  // the indicator is written into the host record
  EXPECT_EQ(v11.image, Wire().be16(11).be32(5).be16(1).be16(2).be16(3).bytes);
  Packed<Versioned> current = pack("Versioned", in, 0);
  EXPECT_EQ(in.Ver, 12);
  EXPECT_EQ(current.image, pack("Versioned", in, 99).image);
  EXPECT_EQ(current.image.size(), v11.image.size() + 8);

  // Read an image of version 10: the newer entries get their defaults.
  Packed<Versioned> v10 = pack("Versioned", in, 10);
  Versioned out;
  std::memset(&out, 0x55, sizeof out);
  ASSERT_EQ(unpack("Versioned", out, v10.image), 0) << vyr_error_text();
  EXPECT_EQ(out.Base, 5);
  EXPECT_EQ(out.Later[0], 7);
  EXPECT_EQ(out.Later[2], 7);
  EXPECT_STREQ(out.Newest, "new");
  // With the keep flag they stay as they were.
  std::memset(&out, 0x55, sizeof out);
  ASSERT_EQ(unpack("Versioned", out, v10.image, 0, 1), 0);
  EXPECT_EQ(out.Later[1], 0x5555);
  EXPECT_EQ(out.Newest[0], 0x55);

  // An indicator of 0 means the cut-off version.
  std::vector<uint8_t> zero = v11.image;
  zero[0] = zero[1] = 0;
  std::memset(&out, 0, sizeof out);
  ASSERT_EQ(unpack("Versioned", out, zero, 11), 0) << vyr_error_text();
  EXPECT_EQ(out.Later[2], 3);
  // One above the current version is refused, both lengths 0.
  std::vector<uint8_t> future = v11.image;
  future[1] = 13;
  std::vector<char> net(future.begin(), future.end());
  vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
  vyr_buffer h{reinterpret_cast<char*>(&out), static_cast<int32_t>(sizeof out)};
  EXPECT_EQ(vyr_net_to_host(fixture_meta("Versioned"), &h, &n, 0), VYR_ERR_VERSION_INDICATOR);
  EXPECT_EQ(n.iBuff, 0);
  EXPECT_EQ(h.iBuff, 0);
  EXPECT_TRUE(detail_has("; invalid versionindicator value: expect indicator<13> in [base_ver<10>, cur_ver<12>]"));
}

TEST(VyrNet, RecordLengthsLetTheReaderSkipAndAreBoundedByTheImage) {
  // An Inner record of 40 bytes, of which a version-10 reader knows 6.
  auto holder_image = [](uint32_t inner_length) {
    Wire w;
    w.be32(inner_length).be16(10).be32(5);
    for (int i = 0; i < 34; ++i) w.u8(0xEE);
    w.be32(99);
    return w.bytes;
  };
  Holder out{};
  int32_t consumed = 0;
  ASSERT_EQ(unpack("Holder", out, holder_image(40), 0, 0, &consumed), 0) << vyr_error_text();
  EXPECT_EQ(out.Inner.Base, 5);
  EXPECT_EQ(out.Inner.Later[1], 7);
  EXPECT_EQ(out.After, 99);
  EXPECT_EQ(consumed, 48);
  for (uint32_t bad : {1000u, 45u, 0x80000000u, 0xFFFFFFF0u}) {
    EXPECT_EQ(unpack("Holder", out, holder_image(bad)), VYR_ERR_NET_NO_SPACE) << bad;
  }
  EXPECT_TRUE(detail_has("; net-buffer NOT enough: pszNetStart<"));

  // The packer writes the length itself.
  Holder in{};
  in.Inner.Base = 1;
  in.After = 2;
  Packed<Holder> p = pack("Holder", in, 10);
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(p.image, Wire().be32(6).be16(10).be32(1).be32(2).bytes);
  Holder back{};
  ASSERT_EQ(unpack("Holder", back, p.image), 0);
  EXPECT_EQ(back.After, 2);

  // A record length in front of the outermost record.
  Prefixed px{-1, 0x0102};
  Packed<Prefixed> pp = pack("Prefixed", px);
  EXPECT_EQ(pp.image, Wire().be16(6).be32(0xFFFFFFFF).be16(0x0102).bytes);
  Prefixed pb{};
  EXPECT_EQ(unpack("Prefixed", pb, pp.image), 0);
  EXPECT_EQ(pb.Y, 0x0102);
  EXPECT_EQ(unpack("Prefixed", pb, std::vector<uint8_t>{0}), VYR_ERR_NET_NO_SPACE);
}

TEST(VyrNet, UnionsCarryOnlyTheSelectedMember) {
  Chooser in{3, 0x11223344, 0x55667788, 0xABCD};
  Packed<Chooser> p = pack("Chooser", in);
  ASSERT_EQ(p.code, 0) << vyr_error_text();
  // U: member M3 behind a 1-byte length; D: no member 3, so its default member.
  EXPECT_EQ(p.image, Wire().be32(3).u8(4).be32(0x11223344).be32(0x55667788).be16(0xABCD).bytes);
  Chooser out{};
  ASSERT_EQ(unpack("Chooser", out, p.image), 0);
  EXPECT_EQ(out.U, 0x11223344);
  EXPECT_EQ(out.D, 0x55667788);

  in.Sel = 1;  // M1 is a Small: 2 bytes
  EXPECT_EQ(pack("Chooser", in).image, Wire().be32(1).u8(2).be16(0x3344).be32(0x55667788).be16(0xABCD).bytes);
  in.Sel = 9;  // no member of Five: no bytes at all
  Packed<Chooser> none = pack("Chooser", in);
  EXPECT_EQ(none.image, Wire().be32(9).be32(0x55667788).be16(0xABCD).bytes);
  Chooser kept{0, 42, 0, 0};
  ASSERT_EQ(unpack("Chooser", kept, none.image), 0);
  EXPECT_EQ(kept.U, 42);
  EXPECT_EQ(kept.Tail, 0xABCD);
}

TEST(VyrNet, NestingDepthIsBounded) {
  std::vector<char> host(64, 0), net(256);
  for (const char* name : {"Nest31", "Nest32"}) {
    vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
    vyr_buffer h{host.data(), 4};
    bool deep = std::strcmp(name, "Nest32") == 0;
    EXPECT_EQ(vyr_host_to_net(fixture_meta(name), &n, &h, 0), deep ? VYR_ERR_TOO_COMPLEX : 0) << name;
    if (deep) {
      EXPECT_TRUE(detail_has("; meta<Nest32> is too complex, contains more than 32 layers of children"));
      continue;
    }
    EXPECT_EQ(n.iBuff, 4);
    vyr_buffer back{host.data(), 4};
    EXPECT_EQ(vyr_net_to_host(fixture_meta(name), &back, &n, 0), 0);
  }
  std::vector<char> image(4, 0);
  vyr_buffer n{image.data(), 4};
  vyr_buffer h{host.data(), 4};
  EXPECT_EQ(vyr_net_to_host(fixture_meta("Nest32"), &h, &n, 0), VYR_ERR_TOO_COMPLEX);
}

TEST(VyrNet, ArgumentsAreCheckedAndDescriptorsLeftAlone) {
  char net[16], host[16] = {};
  vyr_buffer n{net, 16}, h{host, 16}, empty{host, 0}, null_buffer{nullptr, 16};
  struct Case {
    const vyr_meta* meta;
    vyr_buffer* net;
    vyr_buffer* host;
  };
  const Case cases[] = {
      {nullptr, &n, &h},
      {fixture_meta("Five"), &n, &h},
      {fixture_meta("Leaf"), nullptr, &h},
      {fixture_meta("Leaf"), &n, nullptr},
      {fixture_meta("Leaf"), &n, &empty},
      {fixture_meta("Leaf"), &null_buffer, &h},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vyr_host_to_net(c.meta, c.net, c.host, 0), VYR_ERR_ARGUMENT);
    EXPECT_TRUE(detail_has("; invalid parameters: "));
    EXPECT_EQ(vyr_net_to_host(c.meta, c.host, c.net, 0), VYR_ERR_ARGUMENT);
  }
  EXPECT_EQ(n.iBuff, 16);
  EXPECT_EQ(h.iBuff, 16);
  EXPECT_EQ(empty.iBuff, 0);
  // A success empties the detail text.
  EXPECT_EQ(vyr_host_to_net(fixture_meta("Leaf"), &n, &h, 0), 0);
  EXPECT_STREQ(vyr_error_text(), "no detail error");
}

TEST(VyrNet, HugeCountsNeverWrapTheRoomChecks) {
  struct {
    int32_t N;
    int32_t Items[4];
  } in{0x7FFFFFFF, {1, 2, 3, 4}};
  std::vector<char> net(64);
  vyr_buffer n{net.data(), 64};
  vyr_buffer h{reinterpret_cast<char*>(&in), sizeof in};
  EXPECT_EQ(vyr_host_to_net(fixture_meta("Unbounded"), &n, &h, 0), VYR_ERR_HOST_NO_SPACE);
  in.N = 4;
  n.iBuff = 64;
  h.iBuff = sizeof in;
  ASSERT_EQ(vyr_host_to_net(fixture_meta("Unbounded"), &n, &h, 0), 0);
  EXPECT_EQ(n.iBuff, 20);
  // The count is the host's after unpacking N: a huge N in the image fails cleanly.
  std::vector<uint8_t> image = Wire().be32(0x40000001).be32(1).bytes;
  EXPECT_EQ(unpack("Unbounded", in, image), VYR_ERR_HOST_NO_SPACE);
}

TEST(VyrNet, SingleEntryCalls) {
  Texts in{};
  std::strcpy(in.Name, "solo");
  std::vector<char> net(64);
  vyr_buffer n{net.data(), 64};
  vyr_buffer h{in.Name, static_cast<int32_t>(sizeof in)};
  ASSERT_EQ(vyr_host_to_net_entry(fixture_meta("Texts"), 0, &n, &h, 0), 0);
  EXPECT_EQ(image_of(net.data(), n.iBuff), Wire().str("solo").bytes);
  char name[32] = {};
  vyr_buffer back{name, 32};
  ASSERT_EQ(vyr_net_to_host_entry(fixture_meta("Texts"), 0, &back, &n, 0), 0);
  EXPECT_STREQ(name, "solo");
  n.iBuff = 64;
  EXPECT_EQ(vyr_host_to_net_entry(fixture_meta("Texts"), 5, &n, &h, 0), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_net_to_host_entry(fixture_meta("Texts"), -1, &back, &n, 0), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_host_to_net_entry(nullptr, 0, &n, &h, 0), VYR_ERR_ARGUMENT);

  Holder holder{};
  holder.Inner.Base = 9;
  vyr_buffer hh{reinterpret_cast<char*>(&holder), sizeof holder};
  n.iBuff = 64;
  ASSERT_EQ(vyr_host_to_net_entry(fixture_meta("Holder"), 0, &n, &hh, 10), 0) << vyr_error_text();
  EXPECT_EQ(image_of(net.data(), n.iBuff), Wire().be16(10).be32(9).bytes);
}

TEST(VyrNet, ThreadsKeepTheirOwnDetailText) {
  std::thread failing([] {
    Texts in{};
    in.Count = 9;
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(pack("Texts", in).code, VYR_ERR_REFER_VALUE);
      EXPECT_TRUE(detail_has("refer_value<9>"));
    }
  });
  std::thread passing([] {
    Texts in{};
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(pack("Texts", in).code, 0);
      EXPECT_STREQ(vyr_error_text(), "no detail error");
    }
  });
  failing.join();
  passing.join();
}

TEST(VyrNet, StringsNeverReachPastTheHostBuffer) {
  // A host buffer that ends inside the first string's 32-byte field, on the
  // heap so that the sanitizer sees any access behind it.
  std::vector<char> host(10, 'a');
  std::vector<char> net(128);
  vyr_buffer n{net.data(), 128};
  vyr_buffer h{host.data(), 10};
  EXPECT_EQ(vyr_host_to_net(fixture_meta("Texts"), &n, &h, 0), VYR_ERR_STRING_LENGTH);
  EXPECT_EQ(n.iBuff, 0);

  std::vector<uint8_t> image = Wire().str("twenty-character-txt").bytes;
  std::vector<char> in(image.begin(), image.end());
  vyr_buffer ni{in.data(), static_cast<int32_t>(in.size())};
  vyr_buffer hi{host.data(), 10};
  EXPECT_EQ(vyr_net_to_host(fixture_meta("Texts"), &hi, &ni, 0), VYR_ERR_STRING_LENGTH);
  EXPECT_EQ(std::string(host.begin(), host.end()), std::string(10, 'a'));

  // Numbers past a short host buffer are refused before any read.
  std::vector<char> small(6, 0);
  vyr_buffer ns{net.data(), 128};
  vyr_buffer hs{small.data(), 6};
  EXPECT_EQ(vyr_host_to_net(fixture_meta("Numbers"), &ns, &hs, 0), VYR_ERR_HOST_NO_SPACE);
  EXPECT_TRUE(detail_has("; host-buffer NOT enough: host_start<"));
  EXPECT_EQ(ns.iBuff, 3);  // I8 and U16 were packed
}

TEST(VyrNet, LengthsMustFitTheirSizeInfo) {
  struct {
    char Long[300];
  } narrow{};
  std::memset(narrow.Long, 'l', 254);
  Packed<decltype(narrow)> fits = pack("Narrow", narrow);
  ASSERT_EQ(fits.code, 0) << vyr_error_text();
  EXPECT_EQ(fits.image[0], 255);
  std::memset(narrow.Long, 'l', 255);
  EXPECT_EQ(pack("Narrow", narrow).code, VYR_ERR_SIZEINFO_OVERFLOW);
  EXPECT_TRUE(detail_has("; sizeinfo numeric overflow: real_value<256> value_limit<255>"));

  struct {
    int32_t N;
    char Bytes[300];
  } blob{};
  blob.N = 251;  // 4 + 251 = 255 bytes
  Packed<decltype(blob)> ok = pack("Blob", blob);
  ASSERT_EQ(ok.code, 0);
  EXPECT_EQ(ok.image[0], 255);
  EXPECT_EQ(ok.image.size(), 256u);
  blob.N = 252;
  EXPECT_EQ(pack("Blob", blob).code, VYR_ERR_SIZEINFO_OVERFLOW);
  EXPECT_TRUE(detail_has("unpacked_entry_count<0>"));
}

TEST(VyrNet, VersionIndicatorNeedsHostRoom) {
  Versioned in{};
  std::vector<char> net(64);
  vyr_buffer n{net.data(), 64};
  vyr_buffer h{reinterpret_cast<char*>(&in), 1};
  EXPECT_EQ(vyr_host_to_net(fixture_meta("Versioned"), &n, &h, 0), VYR_ERR_HOST_NO_SPACE);
  EXPECT_EQ(n.iBuff, 0);
  EXPECT_EQ(h.iBuff, 0);
  EXPECT_TRUE(detail_has("version-indicator offset<0> and size<2>; lib_src\\vyr\\vyr_net:"));
}
