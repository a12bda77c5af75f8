#include "cache/tea.h"

#include <cstring>

#include "platform/byte_order.h"
#include "util/tea_core.h"
#include "util/utility.h"

namespace ulbo_dvq::common {

namespace {

base::tea::Key LoadKey(const uint8_t key[16]) {
  return {plat::LoadBe32(key), plat::LoadBe32(key + 4), plat::LoadBe32(key + 8), plat::LoadBe32(key + 12)};
}

void Xor8(uint8_t* out, const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 8; ++i) out[i] = a[i] ^ b[i];
}

size_t PadCount(size_t n) {
  const size_t rest = (n + 10) % 8;
  return rest == 0 ? 0 : 8 - rest;
}

}  // namespace

size_t tea_encrypted_length(size_t n) { return n + 10 + PadCount(n); }

void tea_encrypt_block(uint8_t block[8], const uint8_t key[16]) {
  uint32_t y = plat::LoadBe32(block), z = plat::LoadBe32(block + 4);
  base::tea::Encipher(y, z, LoadKey(key));
  plat::StoreBe32(block, y);
  plat::StoreBe32(block + 4, z);
}

void tea_decrypt_block(uint8_t block[8], const uint8_t key[16]) {
  uint32_t y = plat::LoadBe32(block), z = plat::LoadBe32(block + 4);
  base::tea::Decipher(y, z, LoadKey(key));
  plat::StoreBe32(block, y);
  plat::StoreBe32(block + 4, z);
}

void tea_encrypt(const uint8_t* plain, size_t length, const uint8_t key[16], uint8_t* out, size_t* out_length) {
  const size_t pad = PadCount(length);
  const size_t total = tea_encrypted_length(length);
  uint8_t random[11];
  RandomBytes(random, sizeof random);

  // The plain sequence is produced 8 bytes at a time from its parts.
  auto plain_byte = [&](size_t at) -> uint8_t {
    if (at == 0) return static_cast<uint8_t>((random[0] & 0xF8) | pad);
    if (at < 1 + pad + 2) return random[at];
    at -= 1 + pad + 2;
    return at < length ? plain[at] : 0;
  };

  uint8_t prev_cipher[8] = {};
  uint8_t prev_mixed[8] = {};
  for (size_t block = 0; block < total; block += 8) {
    uint8_t p[8];
    for (size_t i = 0; i < 8; ++i) p[i] = plain_byte(block + i);
    uint8_t mixed[8];
    Xor8(mixed, p, prev_cipher);
    uint8_t c[8];
    std::memcpy(c, mixed, 8);
    tea_encrypt_block(c, key);
    Xor8(c, c, prev_mixed);
    std::memcpy(out + block, c, 8);
    std::memcpy(prev_cipher, c, 8);
    std::memcpy(prev_mixed, mixed, 8);
  }
  *out_length = total;
}

bool tea_decrypt(const uint8_t* cipher, size_t length, const uint8_t key[16], uint8_t* out, size_t* out_length) {
  if (length % 8 != 0 || length < 16) return false;
  uint8_t first[8];
  std::memcpy(first, cipher, 8);
  tea_decrypt_block(first, key);
  const size_t pad = first[0] & 7;
  if (length < pad + 10) return false;
  const size_t plain_length = length - pad - 10;
  if (plain_length > *out_length) return false;

  uint8_t prev_cipher[8] = {};
  uint8_t prev_mixed[8] = {};
  const size_t data_begin = 1 + pad + 2;
  const size_t data_end = data_begin + plain_length;
  for (size_t block = 0; block < length; block += 8) {
    uint8_t mixed[8];
    Xor8(mixed, cipher + block, prev_mixed);
    tea_decrypt_block(mixed, key);
    uint8_t p[8];
    Xor8(p, mixed, prev_cipher);
    for (size_t i = 0; i < 8; ++i) {
      const size_t at = block + i;
      if (at < data_begin) continue;
      if (at < data_end) {
        out[at - data_begin] = p[i];
      } else if (p[i] != 0) {
        return false;
      }
    }
    std::memcpy(prev_cipher, cipher + block, 8);
    std::memcpy(prev_mixed, mixed, 8);
  }
  *out_length = plain_length;
  return true;
}

}  // namespace ulbo_dvq::common
