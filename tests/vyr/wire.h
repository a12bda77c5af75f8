// Builds expected net images by hand, independently of the packer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class Wire {
 public:
  Wire& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Wire& be16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
  Wire& be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)).be16(static_cast<uint16_t>(v)); }
  Wire& be64(uint64_t v) { return be32(static_cast<uint32_t>(v >> 32)).be32(static_cast<uint32_t>(v)); }
  // A string with its 4-byte length prefix (the length counts the NUL).
  Wire& str(const std::string& s) {
    be32(static_cast<uint32_t>(s.size() + 1));
    raw(s.data(), s.size());
    return u8(0);
  }
  Wire& raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  void put_be16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
  }
  size_t size() const { return bytes.size(); }
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> image_of(const char* p, int32_t n) {
  return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + n);
}
