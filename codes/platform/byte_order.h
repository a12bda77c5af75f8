// Fixed-width unsigned numbers read from and written to bytes in a stated
// byte order (Le: least significant byte first, Be: most significant first),
// whatever the machine's own order and at any alignment.
//
// Each function touches exactly the 2, 4 or 8 bytes at `p`, which the caller
// owns; nothing is checked. Plain functions without state: safe from any
// thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace plat {

namespace byte_order_detail {

// Byte reversal written with shifts, which compilers turn into one
// instruction.
inline uint16_t Reverse(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t Reverse(uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
inline uint64_t Reverse(uint64_t v) {
  return (uint64_t{Reverse(static_cast<uint32_t>(v))} << 32) | Reverse(static_cast<uint32_t>(v >> 32));
}

// A copy of the bytes (any alignment) and, when the stated order is not the
// machine's, a reversal.
template <typename T, std::endian order>
inline T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (order != std::endian::native) v = Reverse(v);
  return v;
}

template <typename T, std::endian order>
inline void Store(void* p, T v) {
  if constexpr (order != std::endian::native) v = Reverse(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace byte_order_detail

inline uint16_t LoadLe16(const void* p) { return byte_order_detail::Load<uint16_t, std::endian::little>(p); }
inline uint32_t LoadLe32(const void* p) { return byte_order_detail::Load<uint32_t, std::endian::little>(p); }
inline uint64_t LoadLe64(const void* p) { return byte_order_detail::Load<uint64_t, std::endian::little>(p); }
inline uint16_t LoadBe16(const void* p) { return byte_order_detail::Load<uint16_t, std::endian::big>(p); }
inline uint32_t LoadBe32(const void* p) { return byte_order_detail::Load<uint32_t, std::endian::big>(p); }
inline uint64_t LoadBe64(const void* p) { return byte_order_detail::Load<uint64_t, std::endian::big>(p); }

inline void StoreLe16(void* p, uint16_t v) { byte_order_detail::Store<uint16_t, std::endian::little>(p, v); }
inline void StoreLe32(void* p, uint32_t v) { byte_order_detail::Store<uint32_t, std::endian::little>(p, v); }
inline void StoreLe64(void* p, uint64_t v) { byte_order_detail::Store<uint64_t, std::endian::little>(p, v); }
inline void StoreBe16(void* p, uint16_t v) { byte_order_detail::Store<uint16_t, std::endian::big>(p, v); }
inline void StoreBe32(void* p, uint32_t v) { byte_order_detail::Store<uint32_t, std::endian::big>(p, v); }
inline void StoreBe64(void* p, uint64_t v) { byte_order_detail::Store<uint64_t, std::endian::big>(p, v); }

}  // namespace plat
