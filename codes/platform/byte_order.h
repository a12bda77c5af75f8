// Fixed-width unsigned numbers read from and written to bytes in a stated
// byte order (Le: least significant byte first, Be: most significant first),
// whatever the machine's own order and at any alignment.
//
// Each function touches exactly the 2, 4 or 8 bytes at `p`, which the caller
// owns; nothing is checked. Plain functions without state: safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

namespace byte_order_detail {

template <typename T>
inline T LoadLe(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  T v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | b[i]);
  return v;
}

template <typename T>
inline T LoadBe(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | b[i]);
  return v;
}

template <typename T>
inline void StoreLe(void* p, T v) {
  auto* b = static_cast<unsigned char*>(p);
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <typename T>
inline void StoreBe(void* p, T v) {
  auto* b = static_cast<unsigned char*>(p);
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(v >> (8 * (sizeof(T) - 1 - i)));
}

}  // namespace byte_order_detail

inline uint16_t LoadLe16(const void* p) { return byte_order_detail::LoadLe<uint16_t>(p); }
inline uint32_t LoadLe32(const void* p) { return byte_order_detail::LoadLe<uint32_t>(p); }
inline uint64_t LoadLe64(const void* p) { return byte_order_detail::LoadLe<uint64_t>(p); }
inline uint16_t LoadBe16(const void* p) { return byte_order_detail::LoadBe<uint16_t>(p); }
inline uint32_t LoadBe32(const void* p) { return byte_order_detail::LoadBe<uint32_t>(p); }
inline uint64_t LoadBe64(const void* p) { return byte_order_detail::LoadBe<uint64_t>(p); }

inline void StoreLe16(void* p, uint16_t v) { byte_order_detail::StoreLe(p, v); }
inline void StoreLe32(void* p, uint32_t v) { byte_order_detail::StoreLe(p, v); }
inline void StoreLe64(void* p, uint64_t v) { byte_order_detail::StoreLe(p, v); }
inline void StoreBe16(void* p, uint16_t v) { byte_order_detail::StoreBe(p, v); }
inline void StoreBe32(void* p, uint32_t v) { byte_order_detail::StoreBe(p, v); }
inline void StoreBe64(void* p, uint64_t v) { byte_order_detail::StoreBe(p, v); }

}  // namespace plat
