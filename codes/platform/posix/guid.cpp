#include "platform/guid.h"

#include "platform/byte_order.h"
#include "platform/random_bytes.h"

namespace plat {

bool CreateGuid(Guid* out) {
  uint8_t bytes[16];
  if (!FillRandomBytes(bytes, sizeof bytes)) return false;
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
  Guid guid;
  guid.Data1 = LoadBe32(bytes);
  guid.Data2 = LoadBe16(bytes + 4);
  guid.Data3 = LoadBe16(bytes + 6);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  *out = guid;
  return true;
}

}  // namespace plat
