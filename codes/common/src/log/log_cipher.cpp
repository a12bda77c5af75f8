#include "log/log_cipher.h"

namespace base::log_crypt {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kCycles = 16;

uint32_t Load(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void Store(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

void EncryptBlock(uint8_t* block, const uint8_t* key) {
  uint32_t v0 = Load(block), v1 = Load(block + 4);
  const uint32_t k0 = Load(key), k1 = Load(key + 4), k2 = Load(key + 8), k3 = Load(key + 12);
  uint32_t sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    sum += kDelta;
    v0 += ((v1 << 4) + k0) ^ (v1 + sum) ^ ((v1 >> 5) + k1);
    v1 += ((v0 << 4) + k2) ^ (v0 + sum) ^ ((v0 >> 5) + k3);
  }
  Store(block, v0);
  Store(block + 4, v1);
}

void EncryptBlocks(uint8_t* data, std::size_t count, const uint8_t* key) {
  const uint32_t k0 = Load(key), k1 = Load(key + 4), k2 = Load(key + 8), k3 = Load(key + 12);
  constexpr std::size_t kLanes = 4;  // independent blocks interleaved
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    uint8_t* b = data + i * kCipherBlockSize;
    uint32_t v0[kLanes], v1[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      v0[l] = Load(b + 8 * l);
      v1[l] = Load(b + 8 * l + 4);
    }
    uint32_t sum = 0;
    for (int c = 0; c < kCycles; ++c) {
      sum += kDelta;
      for (std::size_t l = 0; l < kLanes; ++l)
        v0[l] += ((v1[l] << 4) + k0) ^ (v1[l] + sum) ^ ((v1[l] >> 5) + k1);
      for (std::size_t l = 0; l < kLanes; ++l)
        v1[l] += ((v0[l] << 4) + k2) ^ (v0[l] + sum) ^ ((v0[l] >> 5) + k3);
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
      Store(b + 8 * l, v0[l]);
      Store(b + 8 * l + 4, v1[l]);
    }
  }
  for (; i < count; ++i) EncryptBlock(data + i * kCipherBlockSize, key);
}

void DecryptBlock(uint8_t* block, const uint8_t* key) {
  uint32_t v0 = Load(block), v1 = Load(block + 4);
  const uint32_t k0 = Load(key), k1 = Load(key + 4), k2 = Load(key + 8), k3 = Load(key + 12);
  uint32_t sum = kDelta * static_cast<uint32_t>(kCycles);
  for (int i = 0; i < kCycles; ++i) {
    v1 -= ((v0 << 4) + k2) ^ (v0 + sum) ^ ((v0 >> 5) + k3);
    v0 -= ((v1 << 4) + k0) ^ (v1 + sum) ^ ((v1 >> 5) + k1);
    sum -= kDelta;
  }
  Store(block, v0);
  Store(block + 4, v1);
}

}  // namespace base::log_crypt
