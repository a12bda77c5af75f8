// TEA (the Tiny Encryption Algorithm) with big-endian words, in the framework's padded,
// chained mode.
//
// Enciphered form of n plain bytes, (n + 10) rounded up to a multiple of 8 bytes long: one
// header byte whose low three bits hold the pad count p (8 - (n + 10) % 8, or 0 when that is
// a multiple of 8; the other bits random), p random bytes, 2 random bytes, the n data bytes
// and 7 zero bytes, enciphered block by block with
//   X(i) = P(i) ^ C(i-1),  C(i) = TEA(X(i)) ^ X(i-1),  C(0) = X(0) = 0.
// Random bytes come from the C library's generator: the form hides nothing more than the
// key does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ulbo_dvq::common {

// (n + 10) rounded up to a multiple of 8.
size_t tea_encrypted_length(size_t n);

// One 8-byte block with the 16-byte key (four big-endian words), 16 rounds, in place.
void tea_encrypt_block(uint8_t block[8], const uint8_t key[16]);
void tea_decrypt_block(uint8_t block[8], const uint8_t key[16]);

// Enciphers `length` bytes at `plain` into `out`, which must hold tea_encrypted_length(length)
// bytes; *out_length becomes that number.
void tea_encrypt(const uint8_t* plain, size_t length, const uint8_t key[16], uint8_t* out, size_t* out_length);

// Deciphers `length` bytes at `cipher` into `out`. *out_length holds the buffer's size on the
// way in and the plain length on the way out. False, with *out_length unchanged, when the
// length is not a multiple of 8 or below 16, when the plain text would not fit, or when the
// 7 closing bytes are not zero (wrong key or damaged data); `out` may then hold part of the
// plain text.
bool tea_decrypt(const uint8_t* cipher, size_t length, const uint8_t key[16], uint8_t* out, size_t* out_length);

}  // namespace ulbo_dvq::common
