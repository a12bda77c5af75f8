/*
 * Checks the text side of the socket layer, which needs no open socket: splitting URLs, looking up
 * protocols and socket types, resolving addresses and converting IPv4 numbers. Much of it pins
 * down behaviour at the limits, with the longest text that fits next to one a character longer. It
 * also fixes lenient cases that callers may depend on, such as ports reduced to 16 bits. Addresses
 * are compared in network order with inet_addr, except where a function works on host-order
 * numbers.
 */
#include "pal/sock_url.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <string>

namespace {

TEST(SockParseUrl, ProtocolAddressAndOptions) {
  // Left uninitialised on purpose of the check: the parser must set every field read below, the
  // option count included.
  sock_url url;
  ASSERT_EQ(sock_parse_url(&url, "udp://10.1.2.3:8000?reuse=1&type=dgram"), 0);
  EXPECT_STREQ(url.protocol, "udp");
  EXPECT_STREQ(url.address, "10.1.2.3:8000");
  ASSERT_EQ(url.option_count, 2);
  EXPECT_STREQ(url.options[0].key, "reuse");
  EXPECT_STREQ(url.options[0].value, "1");
  EXPECT_STREQ(url.options[1].key, "type");
  EXPECT_STREQ(url.options[1].value, "dgram");
  ASSERT_NE(sock_find_url_option(&url, "type"), nullptr);
  EXPECT_STREQ(sock_find_url_option(&url, "type")->value, "dgram");
  // Keys are matched by exact case, and a key that is absent gives null.
  EXPECT_EQ(sock_find_url_option(&url, "Type"), nullptr);
}

TEST(SockParseUrl, Table) {
  // Each pair brackets a limit: protocols may have 15 characters, addresses 127, keys 31 and
  // values 255. One character more makes the whole parse fail instead of being cut.
  const std::string p15(15, 'p'), p16(16, 'p');
  const std::string a127(127, 'a'), a128(128, 'a');
  const std::string k31(31, 'k'), k32(32, 'k');
  const std::string v255(255, 'v'), v256(256, 'v');
  std::string sixteen, seventeen;
  // Builds o0=x&o1=x and so on up to o15, the largest number of options accepted; the next line
  // adds a seventeenth.
  for (int i = 0; i < 16; ++i) sixteen += (i ? "&o" : "o") + std::to_string(i) + "=x";
  seventeen = sixteen + "&o16=x";
  struct Case {
    std::string text;
    int result;
    const char* protocol;
    int options;  // -1: not checked
  } cases[] = {
      {"10.1.2.3:80", 0, "tcp", 0},
      {"://10.1.2.3:80", -1, nullptr, -1},
      {p15 + "://h:1", 0, p15.c_str(), 0},
      {p16 + "://h:1", -1, nullptr, -1},
      {"tcp://" + a127, 0, "tcp", 0},
      {"tcp://" + a128, -1, nullptr, -1},
      {"tcp://h:1?" + k31 + "=" + v255, 0, "tcp", 1},
      {"tcp://h:1?" + k32 + "=1", -1, nullptr, -1},
      {"tcp://h:1?a=" + v256, -1, nullptr, -1},
      {"tcp://h:1?a=1&&b=2", 0, "tcp", 1},
      {"tcp://h:1?a=1&", 0, "tcp", 1},
      {"tcp://h:1?flag", 0, "tcp", 1},
      {"tcp://h:1?", 0, "tcp", 0},
      {"tcp://", 0, "tcp", 0},
      {"tcp://h:1?" + sixteen, 0, "tcp", 16},
      {"tcp://h:1?" + seventeen, -1, nullptr, 16},
  };
  // Text without a protocol means tcp, but an empty protocol before the separator is an error. An
  // empty option ends the list, so a=1&&b=2 yields one option and b is lost without an error.
  for (const Case& c : cases) {
    sock_url url{};
    EXPECT_EQ(sock_parse_url(&url, c.text.c_str()), c.result) << c.text;
    if (c.protocol != nullptr) {
      EXPECT_STREQ(url.protocol, c.protocol) << c.text;
    }
    // The count is checked even for a failed parse: with seventeen options the first sixteen stay
    // in the record.
    if (c.options >= 0) {
      EXPECT_EQ(url.option_count, c.options) << c.text;
    }
  }
  sock_url url{};
  ASSERT_EQ(sock_parse_url(&url, "tcp://h:1?flag"), 0);
  EXPECT_STREQ(url.options[0].key, "flag");
  EXPECT_STREQ(url.options[0].value, "");
  EXPECT_EQ(sock_parse_url(nullptr, "tcp://h:1"), -1);
  EXPECT_EQ(sock_parse_url(&url, nullptr), -1);
}

TEST(SockParseUrl, OptionsAloneResetTheCount) {
  sock_url url{};
  ASSERT_EQ(sock_parse_url(&url, "tcp://h:1?a=1&b=2"), 0);
  // The count starts again from 0, so c=3 replaces the first entry instead of following a and b.
  ASSERT_EQ(sock_parse_url_options(&url, "c=3"), 0);
  ASSERT_EQ(url.option_count, 1);
  EXPECT_STREQ(url.options[0].key, "c");
  // No option text is a success that leaves the record alone: the count is still 1.
  EXPECT_EQ(sock_parse_url_options(&url, nullptr), 0);
  EXPECT_EQ(url.option_count, 1);
}

TEST(SockTables, ProtocolsAndSocketTypes) {
  struct {
    const char* name;
    int id;
  } protocols[] = {{"tcp", 1}, {"udp", 2}, {"unix", 3}, {"pipe", 4}, {"file", 5}, {"shm", 6}, {"thttp", 7}};
  for (auto& p : protocols) {
    // Names must match exactly, in lower case. The ids are fixed numbers, checked one by one.
    const sock_protocol* row = sock_find_protocol(p.name);
    ASSERT_NE(row, nullptr) << p.name;
    EXPECT_EQ(row->id, p.id);
  }
  EXPECT_EQ(sock_find_protocol("TCP"), nullptr);
  EXPECT_EQ(sock_find_protocol("http"), nullptr);
  struct {
    const char* name;
    int type;
  } types[] = {{"stream", 1}, {"dgram", 2}, {"seqpacket", 5}, {"raw", 3}, {"rdm", 4}};
  for (auto& t : types) {
    // The assertion comes first because the next line reads through the pointer. The numbers do
    // not follow the order of the list: seqpacket is 5 and raw is 3.
    ASSERT_NE(sock_find_socket_type(t.name), nullptr) << t.name;
    EXPECT_EQ(sock_find_socket_type(t.name)->type, t.type);
  }
  EXPECT_EQ(sock_find_socket_type("packet"), nullptr);
}

TEST(SockResolveAddress, PortsAndNumericHosts) {
  struct Case {
    const char* text;
    int result;
    uint16_t port;
    const char* address;
  } cases[] = {
      {"10.1.2.3:8000", 0, 8000, "10.1.2.3"},
      {"10.1.2.3:80abc", 0, 80, "10.1.2.3"},
      {"10.1.2.3:70000", 0, 4464, "10.1.2.3"},
      {"10.1.2.3", 0, 0, "10.1.2.3"},
      {"10.1.2.3: 21", 0, 21, "10.1.2.3"},
      {"10.1.2.3:-1", 0, 65535, "10.1.2.3"},
      {"10.1.2.3:x", 0, 0, "10.1.2.3"},
      // Far beyond 32 bits: the low 16 bits of the number, no overflow.
      {"10.1.2.3:99999999999999999999", 0, 65535, "10.1.2.3"},
      {"10.1.2.3:4294975296", 0, 8000, "10.1.2.3"},
      {"255.255.255.255:80", -1, 0, nullptr},
      {"localhost:9", 0, 9, "127.0.0.1"},
  };
  // The port is read up to the first character that is no digit, and its low 16 bits are kept:
  // 70000 - 65536 = 4464, 4294975296 - 4294967296 = 8000, and -1 becomes 65535. A missing or
  // unreadable port gives 0, not an error.
  for (const Case& c : cases) {
    sock_addr_in a{};
    ASSERT_EQ(sock_resolve_address(c.text, &a), c.result) << c.text;
    // A refused address leaves nothing to compare.
    if (c.result != 0) continue;
    EXPECT_EQ(a.family, 2);
    if (c.address != nullptr) {
      // The port is stored in network order, the address likewise, so only the port needs swapping
      // to compare with the plain number.
      EXPECT_EQ(ntohs(a.port), c.port) << c.text;
      EXPECT_EQ(a.address, inet_addr(c.address)) << c.text;
    }
  }
  sock_addr_in a{};
  // A host part of 128 characters is refused.
  std::string long_host(128, '1');
  EXPECT_EQ(sock_resolve_address((long_host + ":1").c_str(), &a), -1);
}

TEST(SockNumericHost, Characters) {
  EXPECT_EQ(sock_is_numeric_host("10.1.2.3"), 1);
  EXPECT_EQ(sock_is_numeric_host(""), 1);
  // A single letter is enough to make the host count as a name.
  EXPECT_EQ(sock_is_numeric_host("1.2.3.4a"), 0);
  EXPECT_EQ(sock_is_numeric_host("localhost"), 0);
}

TEST(SockInet, AtonAndNtop) {
  uint32_t a = 0;
  EXPECT_EQ(sock_inet_aton("10.1.2.3", &a), 1);
  EXPECT_EQ(a, inet_addr("10.1.2.3"));
  // A well-formed address, yet reported as a failure: its bits equal the value inet_addr uses for
  // an error.
  EXPECT_EQ(sock_inet_aton("255.255.255.255", &a), 0);
  EXPECT_EQ(sock_inet_aton("nonsense", &a), 0);

  // The bytes stand in network order, first octet first.
  const uint8_t bytes[4] = {192, 168, 10, 200};
  char buffer[16];
  EXPECT_STREQ(sock_inet_ntop(2, bytes, buffer, sizeof buffer), "192.168.10.200");
  EXPECT_EQ(sock_inet_ntop(2, bytes, buffer, 14), nullptr);  // 14 characters + NUL need 15
  EXPECT_NE(sock_inet_ntop(2, bytes, buffer, 15), nullptr);
  // Only family 2 is used with success here; another family number, a missing address or a buffer
  // of size 0 gives null.
  EXPECT_EQ(sock_inet_ntop(23, bytes, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(sock_inet_ntop(2, nullptr, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(sock_inet_ntop(2, bytes, buffer, 0), nullptr);
}

TEST(SockInet, ClassParts) {
  EXPECT_EQ(sock_inet_lnaof(inet_addr("10.1.2.3")), 0x010203u);
  EXPECT_EQ(sock_inet_netof(inet_addr("10.1.2.3")), 10u);
  EXPECT_EQ(sock_inet_lnaof(inet_addr("172.16.2.3")), 0x0203u);
  EXPECT_EQ(sock_inet_netof(inet_addr("172.16.2.3")), 0xAC10u);
  EXPECT_EQ(sock_inet_lnaof(inet_addr("192.168.1.7")), 7u);
  EXPECT_EQ(sock_inet_netof(inet_addr("192.168.1.7")), 0xC0A801u);
  // The size of the network number picks the shift: 10 moves up 24 bits, 0xAC10 moves 16 and
  // 0xC0A801 moves 8. A number too large for these, such as 0x01000000, is combined with the host
  // part unshifted.
  EXPECT_EQ(sock_inet_makeaddr(10, 0x010203), inet_addr("10.1.2.3"));
  EXPECT_EQ(sock_inet_makeaddr(0xAC10, 0x0203), inet_addr("172.16.2.3"));
  EXPECT_EQ(sock_inet_makeaddr(0xC0A801, 7), inet_addr("192.168.1.7"));
  EXPECT_EQ(sock_inet_makeaddr(0x01000000, 5), htonl(0x01000005));
}

TEST(SockInet, ParseDotted) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"1.2.3.4", 0x01020304u}, {"1.2", 0x0102u},           {"255", 0xFFu},         {"0x7f.1", 0x7F01u},
      {"0X10.0", 0x1000u},      {"010.1", 0x0801u},         {"0.0x", 0x0000u},      {"1.2.3.4 rest", 0x01020304u},
      {"08.1", 0xFFFFFFFFu},    {"1.2.3.4.5", 0xFFFFFFFFu}, {"256.1", 0xFFFFFFFFu}, {"1.256", 0xFFFFFFFFu},
      {"1..2", 0xFFFFFFFFu},    {"", 0xFFFFFFFFu},          {"1.2x", 0xFFFFFFFFu},  {"1.2.", 0xFFFFFFFFu},
  };
  // Each part fills one byte from the right, so 1.2 is 0x0102 and not 1.0.0.2. A leading 0 means
  // octal and 0x hexadecimal: 010.1 gives 0x0801, and 08.1 fails because 8 is no octal digit. Text
  // after a space is ignored, but a letter directly after a number is an error.
  for (const Case& c : cases) EXPECT_EQ(sock_inet_parse_dotted(c.text), c.value) << c.text;
}

}  // namespace
