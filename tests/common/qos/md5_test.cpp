// MD5 checked against OpenSSL's as an oracle. The Windows build has no OpenSSL: there the
// oracle answers from md5_known_answers.h, a table of OpenSSL's digests of the inputs these tests
// digest, which the Linux build checks against OpenSSL.
#include "qos/md5.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "md5_known_answers.h"
#include "platform/text_encoding.h"
#include "temp_folder.h"

namespace {

// The question for an input: its length and its 64-bit FNV-1a hash, "<length>:<hash hex>".
std::string Question(const void* data, size_t length) {
  uint64_t hash = 14695981039346656037ull;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", length, static_cast<unsigned long long>(hash));
  return text;
}

// The known digest of a question, or null.
const char* KnownAnswer(std::string_view question) {
  for (const qel_test::Md5KnownAnswer& known : qel_test::kMd5KnownAnswers) {
    if (question == known.question) return known.digest;
  }
  return nullptr;
}

// The oracle's digest, as lower-case hex. On Linux OpenSSL's MD5 through EVP (its md5.h would
// clash with our class name), and the table of known answers must say the same (a missing or
// different line fails, naming the line the table needs); on Windows the table answers.
std::string OracleHex(const void* data, size_t length) {
  const std::string question = Question(data, length);
  const char* known = KnownAnswer(question);
#ifdef _WIN32
  if (known == nullptr) {
    ADD_FAILURE() << "md5_known_answers.h has no answer for " << question;
    return {};
  }
  return known;
#else
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr), 1);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  const std::string answer(text, 32);
  EXPECT_TRUE(known != nullptr && answer == known)
      << "md5_known_answers.h needs the line\n    {\"" << question << "\", \"" << answer << "\"},";
  return answer;
#endif
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Files of the MD5 cases in a folder of their own.
class Md5Files {
 public:
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const auto p = folder_.path() / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return plat::Utf8ToUtf16(p.string());
  }
  std::u16string Missing() const { return plat::Utf8ToUtf16((folder_.path() / "missing.bin").string()); }

 private:
  qel_test::TempFolder folder_{"md5_test"};
};

// RFC 1321, appendix A.5.
TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<char[]> hex(MD5StringToHex(c.text));
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex.get(), c.hex);
    EXPECT_EQ(MD5MemoryToString(c.text, std::strlen(c.text)), c.hex);
  }
}

// Lengths around every block and padding boundary, fed whole and in uneven pieces.
TEST(Md5, MatchesOpenSslOnRandomInputs) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {255u, 256u, 511u, 1000u, 4095u, 4096u, 4097u, 65535u, 65536u, 100003u, 1048577u})
    lengths.push_back(n);
  uint32_t seed = 1;
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    const auto data = RandomBytes(n, seed++);
    const std::string want = OracleHex(data.data(), n);
    EXPECT_EQ(MD5MemoryToString(data.data(), n), want);

    MD5 md5;
    std::mt19937 gen(seed);
    for (size_t at = 0; at < n;) {
      const size_t piece = std::min<size_t>(n - at, gen() % 131);
      md5.Update(data.data() + at, piece);
      at += piece;
    }
    md5.Final();
    EXPECT_EQ(MD5DigestToString(md5.digest()), want);
  }
}

TEST(Md5, ContextIsReusableAfterInit) {
  MD5 md5;
  md5.Update("abc", 3);
  md5.Final();
  md5.Init();
  md5.Update("a", 1);
  md5.Final();
  EXPECT_EQ(MD5DigestToString(md5.digest()), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, StringToDigestNeverWritesPastTheBuffer) {
  uint8_t want[16];
  {
    MD5 md5;
    md5.Update("abc", 3);
    md5.Final();
    std::memcpy(want, md5.digest(), 16);
  }
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 20u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> buffer(size + 4, 0xAA);  // 4 guard bytes
    MD5StringToDigest("abc", buffer.data(), size);
    if (size < 16) {
      for (size_t i = 0; i < size; ++i) EXPECT_EQ(buffer[i], 0);
    } else {
      EXPECT_EQ(std::memcmp(buffer.data(), want, 16), 0);
      if (size >= 17) {
        EXPECT_EQ(buffer[16], 0);
      }
    }
    for (size_t i = size == 16 ? 16 : std::max<size_t>(size, 17); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], 0xAA) << i;
  }
}

TEST(Md5, FilesMatchOpenSsl) {
  Md5Files dir;
  for (size_t n : {0u, 1u, 55u, 56u, 64u, 1023u, 1024u, 1025u, 8191u, 8192u, 8193u, 65536u, 100000u, 1024000u, 1024001u,
                   3000000u}) {
    SCOPED_TRACE(n);
    const auto data = RandomBytes(n, static_cast<uint32_t>(n) + 7);
    const std::u16string path = dir.Write("f" + std::to_string(n), data);
    const std::string want = OracleHex(data.data(), n);
    EXPECT_EQ(MD5FileToString(path), want);
    const char* buffer = MD5FileToBuffer(path);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer), want);
    std::string error;
    EXPECT_EQ(MD5FileThreaded(path, &error), want);
    EXPECT_EQ(error, "");
    std::string out;
    EXPECT_EQ(MD5FileRange(path, 0, n, out), 0u);
    EXPECT_EQ(out, want);
  }
}

TEST(Md5, FileRangeDigestsThePartAsked) {
  Md5Files dir;
  const auto data = RandomBytes(2500000, 99);
  const std::u16string path = dir.Write("range", data);
  const struct {
    uint64_t offset, length;
  } cases[] = {{0, 0}, {10, 0}, {1, 1}, {1000, 1024000}, {7, 2048001}, {2400000, 500000}, {3000000, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    std::string out = "x";
    ASSERT_EQ(MD5FileRange(path, c.offset, c.length, out), 0u);
    const size_t begin = std::min<uint64_t>(c.offset, data.size());
    const size_t end = std::min<uint64_t>(c.offset + c.length, data.size());
    EXPECT_EQ(out, OracleHex(data.data() + begin, end - begin));
  }
}

TEST(Md5, MissingFiles) {
  Md5Files dir;
  std::string out = "stale";
  EXPECT_EQ(MD5FileRange(dir.Missing(), 0, 10, out), 2u);  // file not found
  EXPECT_EQ(out, "");
  EXPECT_EQ(MD5FileToString(dir.Missing()), "");
  EXPECT_EQ(MD5FileToBuffer(dir.Missing()), nullptr);
  std::string error;
  EXPECT_EQ(MD5FileThreaded(dir.Missing(), &error), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(error, "CreateFile:2");
  EXPECT_EQ(MD5FileThreaded(dir.Missing(), nullptr), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
