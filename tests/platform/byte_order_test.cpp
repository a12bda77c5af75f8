#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// One value per width, with its bytes in little-endian order; the big-endian
// bytes are the same reversed. Each case is read and written at every offset
// 0..7 of a buffer, so unaligned places are covered.
struct Case {
  int width;
  uint64_t value;
  unsigned char le[8];
};

const Case kCases[] = {
    {2, 0x0000u, {0x00, 0x00}},
    {2, 0x1234u, {0x34, 0x12}},
    {2, 0xFF01u, {0x01, 0xFF}},
    {4, 0x00000000u, {0x00, 0x00, 0x00, 0x00}},
    {4, 0x12345678u, {0x78, 0x56, 0x34, 0x12}},
    {4, 0x80000001u, {0x01, 0x00, 0x00, 0x80}},
    {4, 0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
    {8, 0x0102030405060708ull, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    {8, 0xFEDCBA9876543210ull, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}},
};

uint64_t Load(int width, bool big, const void* p) {
  switch (width) {
    case 2: return big ? plat::LoadBe16(p) : plat::LoadLe16(p);
    case 4: return big ? plat::LoadBe32(p) : plat::LoadLe32(p);
    default: return big ? plat::LoadBe64(p) : plat::LoadLe64(p);
  }
}

void Store(int width, bool big, void* p, uint64_t v) {
  switch (width) {
    case 2: {
      const auto v16 = static_cast<uint16_t>(v);
      big ? plat::StoreBe16(p, v16) : plat::StoreLe16(p, v16);
      break;
    }
    case 4: {
      const auto v32 = static_cast<uint32_t>(v);
      big ? plat::StoreBe32(p, v32) : plat::StoreLe32(p, v32);
      break;
    }
    default: big ? plat::StoreBe64(p, v) : plat::StoreLe64(p, v); break;
  }
}

TEST(ByteOrderTest, ValuesInBothOrdersAtEveryOffset) {
  for (const Case& c : kCases) {
    for (bool big : {false, true}) {
      unsigned char bytes[8];
      for (int i = 0; i < c.width; ++i) bytes[i] = big ? c.le[c.width - 1 - i] : c.le[i];
      for (int offset = 0; offset < 8; ++offset) {
        unsigned char buffer[24];
        std::memset(buffer, 0xA5, sizeof buffer);
        std::memcpy(buffer + offset, bytes, c.width);
        EXPECT_EQ(Load(c.width, big, buffer + offset), c.value) << c.width << " " << big << " " << offset;

        unsigned char written[24];
        std::memset(written, 0xA5, sizeof written);
        Store(c.width, big, written + offset, c.value);
        // The value's bytes, and nothing around them, change.
        EXPECT_EQ(std::memcmp(written, buffer, sizeof buffer), 0) << c.width << " " << big << " " << offset;
      }
    }
  }
}

}  // namespace
