#include "cache/data_cache.h"
#include "cache/tea.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/process_info.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"
#include "temp_folder.h"

namespace common = ulbo_dvq::common;
namespace cache = ulbo_dvq::common::data_cache;

namespace {

const uint8_t kKey[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Decrypt(const std::vector<uint8_t>& cipher, bool* ok) {
  std::string out(cipher.size(), '\0');
  size_t length = out.size();
  *ok = common::tea_decrypt(cipher.data(), cipher.size(), kKey, reinterpret_cast<uint8_t*>(out.data()), &length);
  out.resize(*ok ? length : 0);
  return out;
}

std::vector<uint8_t> Encrypt(const std::string& plain) {
  std::vector<uint8_t> out(common::tea_encrypted_length(plain.size()));
  size_t length = 0;
  common::tea_encrypt(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), kKey, out.data(), &length);
  EXPECT_EQ(length, out.size());
  return out;
}

TEST(Tea, BlockAndChainedFormMatchAReferenceWithBigEndianWords) {
  uint8_t block[8] = {};
  common::tea_encrypt_block(block, kKey);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 8), FromHex("73e8d6874e918684"));
  common::tea_decrypt_block(block, kKey);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 0));

  // Enciphered by an independent implementation of the chained mode with fixed random bytes.
  bool ok = false;
  EXPECT_EQ(Decrypt(FromHex("2955afc2db3a9d6e75c31ff463bb99ced851c9b904ea2362"), &ok), "hello cache");
  EXPECT_TRUE(ok);
  EXPECT_EQ(Decrypt(FromHex("944f2c492eac806e84e52c23bcdb26b2"), &ok), "");
  EXPECT_TRUE(ok);
}

TEST(Tea, LengthsAndPadCounts) {
  const struct {
    size_t n, length, pad;
  } cases[] = {{0, 16, 6}, {6, 16, 0}, {7, 24, 7}, {13, 24, 1}, {14, 24, 0}, {100, 112, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(common::tea_encrypted_length(c.n), c.length);
    const std::string plain(c.n, 'x');
    const auto cipher = Encrypt(plain);
    ASSERT_EQ(cipher.size(), c.length);
    uint8_t first[8];
    std::memcpy(first, cipher.data(), 8);
    common::tea_decrypt_block(first, kKey);
    EXPECT_EQ(first[0] & 7u, c.pad);
    bool ok = false;
    EXPECT_EQ(Decrypt(cipher, &ok), plain);
    EXPECT_TRUE(ok);
  }
}

TEST(Tea, SameDataEnciphersDifferentlyAndBothDecipher) {
  const std::string plain = "the same data";
  const auto a = Encrypt(plain);
  const auto b = Encrypt(plain);
  EXPECT_NE(a, b);
  bool ok_a = false, ok_b = false;
  EXPECT_EQ(Decrypt(a, &ok_a), plain);
  EXPECT_EQ(Decrypt(b, &ok_b), plain);
  EXPECT_TRUE(ok_a && ok_b);
}

TEST(Tea, RefusesBadInput) {
  bool ok = true;
  // 16 bytes whose last 7 plain bytes are not zero: random blocks with a changed last byte.
  auto damaged = Encrypt("");
  damaged[15] ^= 0x01;
  Decrypt(damaged, &ok);
  EXPECT_FALSE(ok);
  // Wrong lengths.
  Decrypt(std::vector<uint8_t>(8, 0), &ok);
  EXPECT_FALSE(ok);
  Decrypt(std::vector<uint8_t>(20, 0), &ok);
  EXPECT_FALSE(ok);
  // An output buffer too small for the plain text leaves the length as it was.
  const auto cipher = Encrypt("0123456789");
  uint8_t out[9];
  size_t length = sizeof out;
  EXPECT_FALSE(common::tea_decrypt(cipher.data(), cipher.size(), kKey, out, &length));
  EXPECT_EQ(length, sizeof out);
  // Another key.
  uint8_t other_key[16];
  std::memcpy(other_key, kKey, 16);
  other_key[0] ^= 1;
  std::string plain(cipher.size(), '\0');
  length = plain.size();
  EXPECT_FALSE(
      common::tea_decrypt(cipher.data(), cipher.size(), other_key, reinterpret_cast<uint8_t*>(plain.data()), &length));
}

class DataCache : public ::testing::Test {
 protected:
  void SetUp() override { cache::SetLocalCacheDir(plat::Utf8ToUtf16(plat::FilePathToUtf8(dir_))); }
  void TearDown() override { cache::SetCacheKeyText(cache::kDefaultCacheKeyText); }
  std::vector<char> FileBytes(int type) const {
    std::ifstream in(plat::FilePathFromUtf8(cache::CacheFilePath(type)), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFileBytes(int type, const std::vector<char>& bytes) const {
    std::ofstream(plat::FilePathFromUtf8(cache::CacheFilePath(type)), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  qel_test::TempFolder temp_{"data_cache_test"};
  const std::filesystem::path dir_ = temp_.path();
};

TEST_F(DataCache, WritesTheDocumentedLayoutAndReadsItBack) {
  cache::CacheDataToLocal(1, 60, "first blob");
  EXPECT_EQ(cache::CacheFilePath(1), (dir_ / "cache_data_1.dat").string());
  const auto bytes = FileBytes(1);
  ASSERT_EQ(bytes.size(), 20u + 24u);
  uint32_t type, validity, length;
  uint64_t written;
  std::memcpy(&type, bytes.data(), 4);
  std::memcpy(&written, bytes.data() + 4, 8);
  std::memcpy(&validity, bytes.data() + 12, 4);
  std::memcpy(&length, bytes.data() + 16, 4);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(validity, 60u);
  EXPECT_EQ(length, 24u);
  EXPECT_LE(cache::LocalMinutesNow() - written, 1u);
  // Minutes since 1601 of a date after 2020.
  EXPECT_GT(written, 210000000u);

  std::string out;
  ASSERT_TRUE(cache::GetLocalCacheData(1, out, false));
  EXPECT_EQ(out, "first blob");

  // A shorter new content leaves no tail of the old one.
  cache::CacheDataToLocal(1, 60, "x");
  EXPECT_EQ(FileBytes(1).size(), 20u + 16u);
  ASSERT_TRUE(cache::GetLocalCacheData(1, out, false));
  EXPECT_EQ(out, "x");

  // Empty data and binary bytes.
  const std::string binary("\0\x01\xff\0", 4);
  cache::CacheDataToLocal(2, 5, binary);
  ASSERT_TRUE(cache::GetLocalCacheData(2, out, false));
  EXPECT_EQ(out, binary);
  cache::CacheDataToLocal(2, 5, "");
  ASSERT_TRUE(cache::GetLocalCacheData(2, out, false));
  EXPECT_EQ(out, "");
}

// The cache folder lies below the player's profile, whose name may have
// Chinese characters: writing beside the file, the rename and the read take it.
TEST_F(DataCache, WritesAndReadsInAFolderWithChineseCharacters) {
  const std::filesystem::path folder = dir_ / std::filesystem::path(u8"qel_\u5f20\u4e09");
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  cache::SetLocalCacheDir(plat::Utf8ToUtf16(plat::FilePathToUtf8(folder)));
  cache::CacheDataToLocal(2, 60, "first");
  cache::CacheDataToLocal(2, 60, "second blob");
  EXPECT_EQ(cache::CacheFilePath(2), plat::FilePathToUtf8(folder / "cache_data_2.dat"));
  std::string out;
  ASSERT_TRUE(cache::GetLocalCacheData(2, out, false));
  EXPECT_EQ(out, "second blob");
  EXPECT_GT(FileBytes(2).size(), 20u);  // read through the test's own path as well
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // no temporary file is left
}

TEST_F(DataCache, ExpiryCountsFromTheWriteTime) {
  plat::ScopedFakeClock clock;
  cache::CacheDataToLocal(1, 60, "fresh");
  std::string out;
  clock.AdvanceMs(59 * 60 * 1000);
  EXPECT_TRUE(cache::GetLocalCacheData(1, out, false));
  clock.AdvanceMs(2 * 60 * 1000);  // 61 minutes after the write
  out = "kept";
  EXPECT_FALSE(cache::GetLocalCacheData(1, out, false));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(cache::GetLocalCacheData(1, out, true));
  EXPECT_EQ(out, "fresh");
}

TEST_F(DataCache, RefusesWrongTypesAndDamagedFiles) {
  std::string out = "kept";
  // Unknown types are neither written nor read.
  cache::CacheDataToLocal(3, 60, "x");
  cache::CacheDataToLocal(0, 60, "x");
  EXPECT_FALSE(std::filesystem::exists(cache::CacheFilePath(3)));
  EXPECT_FALSE(cache::GetLocalCacheData(3, out, true));
  // Missing file.
  EXPECT_FALSE(cache::GetLocalCacheData(1, out, true));

  // A type-1 request for a file whose head says type 2.
  cache::CacheDataToLocal(2, 60, "two");
  std::filesystem::copy_file(cache::CacheFilePath(2), cache::CacheFilePath(1));
  EXPECT_FALSE(cache::GetLocalCacheData(1, out, true));

  const auto good = FileBytes(2);
  ASSERT_GE(good.size(), 21u);
  // A head shorter than 20 bytes.
  WriteFileBytes(2, std::vector<char>(good.begin(), good.begin() + 19));
  EXPECT_FALSE(cache::GetLocalCacheData(2, out, true));
  // A length beyond the file's size is refused before anything is allocated for it.
  auto huge = good;
  const uint32_t length = 0xFFFFFFF0u;
  std::memcpy(huge.data() + 16, &length, 4);
  WriteFileBytes(2, huge);
  EXPECT_FALSE(cache::GetLocalCacheData(2, out, true));
  // Data cut short.
  WriteFileBytes(2, std::vector<char>(good.begin(), good.end() - 1));
  EXPECT_FALSE(cache::GetLocalCacheData(2, out, true));
  // Damaged cipher bytes.
  auto damaged = good;
  damaged.at(damaged.size() - 1) ^= 0x40;
  WriteFileBytes(2, damaged);
  EXPECT_FALSE(cache::GetLocalCacheData(2, out, true));
  EXPECT_EQ(out, "kept");
  // Another key text.
  WriteFileBytes(2, good);
  ASSERT_TRUE(cache::SetCacheKeyText("{00000000-1111-2222-3333-444444444444}"));
  EXPECT_FALSE(cache::GetLocalCacheData(2, out, true));
  ASSERT_TRUE(cache::SetCacheKeyText(cache::kDefaultCacheKeyText));
  EXPECT_TRUE(cache::GetLocalCacheData(2, out, true));
  EXPECT_EQ(out, "two");
}

TEST_F(DataCache, FailedWriteLeavesTheOldFile) {
  cache::CacheDataToLocal(1, 60, "old content");
  const auto before = FileBytes(1);
  // The temporary file cannot be made: a folder stands in its place.
  const std::string temp = cache::CacheFilePath(1) + "." + std::to_string(plat::CurrentProcessId()) + ".tmp";
  std::filesystem::create_directories(temp + "/blocker");
  cache::CacheDataToLocal(1, 60, "new");
  EXPECT_EQ(FileBytes(1), before);
  std::string out;
  ASSERT_TRUE(cache::GetLocalCacheData(1, out, false));
  EXPECT_EQ(out, "old content");

  // A folder that does not exist: nothing is created.
  cache::SetLocalCacheDir(plat::Utf8ToUtf16((dir_ / "missing").string()));
  cache::CacheDataToLocal(1, 60, "x");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST(DataCacheKey, AcceptsOnlyTheGuidForm) {
  EXPECT_EQ(cache::CacheKeyText(), cache::kDefaultCacheKeyText);
  const char* refused[] = {"", "{7C3E91A4-5D2B-4F86-B0E7-19A4C65D8F2}", "{7c3e91a4-5d2b-4f86-b0e7-19a4c65d8f23}",
                           "7C3E91A4-5D2B-4F86-B0E7-19A4C65D8F23XX", "{7C3E91A4+5D2B-4F86-B0E7-19A4C65D8F23}"};
  for (const char* text : refused) {
    EXPECT_FALSE(cache::SetCacheKeyText(text)) << text;
  }
  EXPECT_EQ(cache::CacheKeyText(), cache::kDefaultCacheKeyText);
}

}  // namespace
