// The TEA cipher's core (Wheeler and Needham): the 16-cycle round loop on the
// two 32-bit halves of a block under four 32-bit key words. The framework's
// two TEA users share it and differ only around it: the data cache reads its
// words big-endian and chains its blocks (cache/tea.h), the log container
// reads them little-endian and enciphers each block on its own
// (log/log_cipher.h). Loading and storing the words is the caller's.
//
// Pure functions without state: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base::tea {

inline constexpr uint32_t kDelta = 0x9E3779B9u;
inline constexpr int kCycles = 16;

struct Key {
  uint32_t k0, k1, k2, k3;
};

// Enciphers the halves (v0[l], v1[l]) of `lanes` independent blocks in
// place. Several lanes are worked on in step, which keeps the processor
// busier than one block after another; the result is the same.
template <std::size_t lanes>
inline void EncipherLanes(uint32_t (&v0)[lanes], uint32_t (&v1)[lanes], const Key& k) {
  uint32_t sum = 0;
  for (int c = 0; c < kCycles; ++c) {
    sum += kDelta;
    for (std::size_t l = 0; l < lanes; ++l) v0[l] += ((v1[l] << 4) + k.k0) ^ (v1[l] + sum) ^ ((v1[l] >> 5) + k.k1);
    for (std::size_t l = 0; l < lanes; ++l) v1[l] += ((v0[l] << 4) + k.k2) ^ (v0[l] + sum) ^ ((v0[l] >> 5) + k.k3);
  }
}

// Reverses Encipher on one block's halves in place.
inline void Decipher(uint32_t& v0, uint32_t& v1, const Key& k) {
  uint32_t sum = kDelta * static_cast<uint32_t>(kCycles);
  for (int c = 0; c < kCycles; ++c) {
    v1 -= ((v0 << 4) + k.k2) ^ (v0 + sum) ^ ((v0 >> 5) + k.k3);
    v0 -= ((v1 << 4) + k.k0) ^ (v1 + sum) ^ ((v1 >> 5) + k.k1);
    sum -= kDelta;
  }
}

// Enciphers one block's halves in place.
inline void Encipher(uint32_t& v0, uint32_t& v1, const Key& k) {
  uint32_t a[1] = {v0}, b[1] = {v1};
  EncipherLanes(a, b, k);
  v0 = a[0];
  v1 = b[0];
}

}  // namespace base::tea
