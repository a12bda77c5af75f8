// The log container: framing, cipher stream, compression and segments.
#include "log/log_container.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "log/ecc.h"
#include "log/log_cipher.h"
#include "platform/byte_order.h"
#include "log_test_keys.h"

namespace {

using base::log_crypt::LogCrypt;

uint32_t Get32(const std::string& s, size_t at) { return plat::LoadLe32(s.data() + at); }

std::string Decipher(std::string data, const std::array<uint8_t, 16>& key) {
  for (size_t i = 0; i + 8 <= data.size(); i += 8)
    base::log_crypt::DecryptBlock(reinterpret_cast<uint8_t*>(data.data()) + i, key.data());
  return data;
}

std::string Inflate(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(Z_OK, inflateInit(&zs));
  std::string out(data.size() * 8 + 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_SYNC_FLUSH);
  EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << rc;
  out.resize(out.size() - zs.avail_out);
  inflateEnd(&zs);
  return out;
}

class LogContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = &test_keys::Install();
    saved_rng_ = base::ecc_get_rng();
  }
  void TearDown() override { base::ecc_set_rng(saved_rng_); }
  const test_keys::KeyPair* keys_ = nullptr;
  base::ecc_rng_function saved_rng_ = nullptr;
};

TEST_F(LogContainerTest, PlainContainerPassesTextAndFramesIt) {
  LogCrypt c(0, false, false);
  ASSERT_TRUE(c.ready());
  std::string out = "old";
  ASSERT_TRUE(c.Process("abc\n", &out, false));
  EXPECT_EQ("abc\n", out);
  ASSERT_TRUE(c.Process("xyz", &out, true));
  EXPECT_EQ("xyz", out);

  const std::string h = c.Header();
  ASSERT_EQ(150u, h.size());
  EXPECT_EQ('\x86', h[0]);
  EXPECT_EQ('\x96', h[1]);
  EXPECT_EQ(0, h[2]);
  EXPECT_EQ(0, h[3]);
  EXPECT_EQ(101u, Get32(h, 12));
  EXPECT_EQ(0u, Get32(h, 16));
  EXPECT_EQ(std::string(128, '\0'), h.substr(20, 128));  // key field and the zero areas
  EXPECT_EQ(0u, Get32(h, 8));
  EXPECT_EQ('\xA6', h[148]);
  EXPECT_EQ('\xB6', h[149]);

  const std::string t = c.Tail();
  ASSERT_EQ(12u, t.size());
  EXPECT_EQ(std::string("\x88\x98", 2), t.substr(0, 2));
  EXPECT_EQ(Get32(h, 4), Get32(t, 2));
  EXPECT_EQ(std::string(4, '\0'), t.substr(6, 4));
  EXPECT_EQ(std::string("\xA8\xB8", 2), t.substr(10, 2));
}

TEST_F(LogContainerTest, CipherStreamCarriesPartialBlocksAndPadsTheFinalPiece) {
  LogCrypt c(0, true, false);
  ASSERT_TRUE(c.ready());
  const std::string h = c.Header();
  EXPECT_EQ(1, h[2]);
  EXPECT_EQ(0, h[3]);
  ASSERT_EQ(1, base::ecc_valid_public_key(reinterpret_cast<const uint8_t*>(h.data()) + 20, base::ecc_secp256k1()));
  std::string a, b, f;
  ASSERT_TRUE(c.Process("12345", &a, false));
  ASSERT_TRUE(c.Process("67890", &b, false));
  ASSERT_TRUE(c.Process("abcdefg", &f, true));
  EXPECT_EQ(0u, a.size());
  EXPECT_EQ(8u, b.size());
  EXPECT_EQ(16u, f.size());
  const auto key = test_keys::CipherKeyOf(h);
  EXPECT_EQ(std::string("1234567890abcdefg") + std::string(7, '\0'), Decipher(b + f, key));
}

TEST_F(LogContainerTest, KeyIndexThreeOnlyFailsWhenEnciphering) {
  LogCrypt enciphering(3, true, true);
  EXPECT_FALSE(enciphering.ready());
  std::string out = "untouched";
  EXPECT_FALSE(enciphering.Process("text", &out, false));
  EXPECT_EQ("untouched", out);

  LogCrypt plain(3, false, false);
  EXPECT_TRUE(plain.ready());
  EXPECT_EQ(3u, Get32(plain.Header(), 16));
}

TEST_F(LogContainerTest, FailingRandomSourceLeavesTheContainerNotReady) {
  base::ecc_set_rng([](uint8_t*, unsigned) { return 0; });
  LogCrypt c(0, true, true);
  EXPECT_FALSE(c.ready());
  std::string out;
  EXPECT_FALSE(c.Process("x", &out, true));
}

TEST_F(LogContainerTest, EachContainerHasItsOwnKeyPairAndCipherKey) {
  LogCrypt a(0, true, false), b(0, true, false);
  EXPECT_NE(a.Header().substr(20, 64), b.Header().substr(20, 64));
  std::string out_a, out_b;
  ASSERT_TRUE(a.Process("same text", &out_a, true));
  ASSERT_TRUE(b.Process("same text", &out_b, true));
  EXPECT_NE(out_a, out_b);
  EXPECT_EQ(Decipher(out_a, test_keys::CipherKeyOf(a.Header())), Decipher(out_b, test_keys::CipherKeyOf(b.Header())));
}

TEST_F(LogContainerTest, CompressedPiecesEndWithASyncFlush) {
  LogCrypt c(0, false, true);
  ASSERT_TRUE(c.ready());
  EXPECT_EQ(1, c.Header()[3]);
  std::string first, second;
  ASSERT_TRUE(c.Process("hello hello hello hello", &first, false));
  ASSERT_TRUE(c.Process(" world", &second, false));
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ('\x78', first[0]);  // a zlib stream
  EXPECT_EQ(std::string("\0\0\xff\xff", 4), first.substr(first.size() - 4));
  EXPECT_EQ(std::string("\0\0\xff\xff", 4), second.substr(second.size() - 4));
  EXPECT_EQ("hello hello hello hello world", Inflate(first + second));
}

TEST_F(LogContainerTest, SegmentEndsPastTheLimitAndTheNextStartsANewStream) {
  // Random bytes do not compress, so the limit is reached after about 10 MiB.
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt ? "enciphered" : "plain");
    LogCrypt c(0, encrypt, true);
    ASSERT_TRUE(c.ready());
    const std::string header = c.Header();
    const std::string boundary = c.Tail() + header;
    std::mt19937 rng(7);
    std::string piece(256 * 1024, '\0');
    uint64_t compressed = 0;
    std::string out;
    bool boundary_seen = false;
    for (int i = 0; i < 60 && !boundary_seen; ++i) {
      for (char& ch : piece) ch = static_cast<char>(rng());
      ASSERT_TRUE(c.Process(piece, &out, false));
      compressed += out.size();
      if (out.size() >= boundary.size() && out.compare(out.size() - boundary.size(), boundary.size(), boundary) == 0) {
        boundary_seen = true;
        EXPECT_GT(compressed - boundary.size(), base::log_crypt::kSegmentLimit);
        if (encrypt) {
          EXPECT_EQ(0u, (out.size() - boundary.size()) % 8);
        }
      } else {
        EXPECT_LE(compressed, base::log_crypt::kSegmentLimit + 8);
      }
    }
    ASSERT_TRUE(boundary_seen);
    ASSERT_TRUE(c.ready());
    ASSERT_TRUE(c.Process("after the boundary", &out, true));
    std::string next = encrypt ? Decipher(out, test_keys::CipherKeyOf(header)) : out;
    ASSERT_GE(next.size(), 2u);
    EXPECT_EQ('\x78', next[0]);
    EXPECT_EQ('\x9c', next[1]);
  }
}

TEST_F(LogContainerTest, EmbeddedRecipientKeysArePointsOfTheCurve) {
  LogCrypt::SetRecipientKeysForTesting(nullptr);
  for (uint32_t i = 0; i < 3; ++i) {
    std::string key = LogCrypt::PeerKey(i);
    ASSERT_EQ(64u, key.size());
    EXPECT_EQ(1, base::ecc_valid_public_key(reinterpret_cast<const uint8_t*>(key.data()), base::ecc_secp256k1()))
        << "recipient key " << i << " of the build setting";
  }
  EXPECT_TRUE(LogCrypt::PeerKey(3).empty());
  test_keys::Install();
}

}  // namespace
