// Known answers of the 16-cycle TEA block cipher. The expected blocks were
// computed once with an independent implementation outside this code base.
#include "log/log_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct Vector {
  const char* plain;
  const char* key;
  const char* cipher;
};

const Vector kVectors[] = {
    {"0000000000000000", "00000000000000000000000000000000", "98f789a883802d18"},
    {"0001020304050607", "000102030405060708090a0b0c0d0e0f", "5197dfca3f652f37"},
    {"0a5b323032342d30", "00112233445566778899aabbccddeeff", "d06cddb04a51d7a4"},
    {"ffffffffffffffff", "ffffffffffffffffffffffffffffffff", "41796cb09ffe106d"},
    {"0123456789abcdef", "79be667ef9dcbbac55a06295ce870b07", "39455055a7d1133f"},
};

TEST(LogCipherTest, KnownAnswersBothWays) {
  for (const Vector& v : kVectors) {
    std::vector<uint8_t> block = FromHex(v.plain);
    const std::vector<uint8_t> key = FromHex(v.key);
    base::log_crypt::EncryptBlock(block.data(), key.data());
    EXPECT_EQ(FromHex(v.cipher), block) << v.plain << " under " << v.key;
    base::log_crypt::DecryptBlock(block.data(), key.data());
    EXPECT_EQ(FromHex(v.plain), block) << v.plain << " under " << v.key;
  }
}

TEST(LogCipherTest, ManyBlocksAtOnceEqualOneByOne) {
  const std::vector<uint8_t> key = FromHex(kVectors[4].key);
  for (size_t count = 0; count <= 9; ++count) {
    std::vector<uint8_t> data(count * 8);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + count);
    std::vector<uint8_t> one_by_one = data;
    for (size_t b = 0; b < count; ++b) base::log_crypt::EncryptBlock(one_by_one.data() + 8 * b, key.data());
    base::log_crypt::EncryptBlocks(data.data(), count, key.data());
    EXPECT_EQ(one_by_one, data) << count << " blocks";
  }
}

}  // namespace
