// The log container's block cipher: TEA (Wheeler and Needham) with 16 cycles
// instead of the usual 32, on 8-byte blocks under a 16-byte key. Words are
// read and written little-endian. Each block is enciphered on its own (no
// chaining).
#pragma once

#include <cstddef>
#include <cstdint>

namespace base::log_crypt {

constexpr std::size_t kCipherBlockSize = 8;
constexpr std::size_t kCipherKeySize = 16;

// Enciphers the 8 bytes at `block` in place under the 16 bytes at `key`.
void EncryptBlock(uint8_t* block, const uint8_t* key);

// Enciphers `count` consecutive blocks at `data` in place, each on its own
// (the same result as EncryptBlock on each; several blocks are worked on at
// once, which is faster).
void EncryptBlocks(uint8_t* data, std::size_t count, const uint8_t* key);

// Reverses EncryptBlock: deciphers the 8 bytes at `block` in place.
void DecryptBlock(uint8_t* block, const uint8_t* key);

}  // namespace base::log_crypt
