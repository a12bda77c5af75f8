#include "log/log_cipher.h"

#include "platform/byte_order.h"
#include "util/tea_core.h"

namespace base::log_crypt {

namespace {

base::tea::Key LoadKey(const uint8_t* key) {
  return {plat::LoadLe32(key), plat::LoadLe32(key + 4), plat::LoadLe32(key + 8), plat::LoadLe32(key + 12)};
}

}  // namespace

void EncryptBlock(uint8_t* block, const uint8_t* key) {
  uint32_t v0 = plat::LoadLe32(block), v1 = plat::LoadLe32(block + 4);
  base::tea::Encipher(v0, v1, LoadKey(key));
  plat::StoreLe32(block, v0);
  plat::StoreLe32(block + 4, v1);
}

void EncryptBlocks(uint8_t* data, std::size_t count, const uint8_t* key) {
  const base::tea::Key k = LoadKey(key);
  constexpr std::size_t kLanes = 4;  // independent blocks interleaved
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    uint8_t* b = data + i * kCipherBlockSize;
    uint32_t v0[kLanes], v1[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      v0[l] = plat::LoadLe32(b + 8 * l);
      v1[l] = plat::LoadLe32(b + 8 * l + 4);
    }
    base::tea::EncipherLanes(v0, v1, k);
    for (std::size_t l = 0; l < kLanes; ++l) {
      plat::StoreLe32(b + 8 * l, v0[l]);
      plat::StoreLe32(b + 8 * l + 4, v1[l]);
    }
  }
  for (; i < count; ++i) EncryptBlock(data + i * kCipherBlockSize, key);
}

void DecryptBlock(uint8_t* block, const uint8_t* key) {
  uint32_t v0 = plat::LoadLe32(block), v1 = plat::LoadLe32(block + 4);
  base::tea::Decipher(v0, v1, LoadKey(key));
  plat::StoreLe32(block, v0);
  plat::StoreLe32(block + 4, v1);
}

}  // namespace base::log_crypt
