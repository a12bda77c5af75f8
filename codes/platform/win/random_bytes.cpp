#include <windows.h>
#include <bcrypt.h>

#include "platform/random_bytes.h"

#include <cstdint>

namespace plat {

bool FillRandomBytes(void* dest, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(dest);
  // The system's preferred generator needs no algorithm handle; one call
  // takes a ULONG count.
  constexpr std::size_t kMaxChunk = 1u << 30;
  while (size > 0) {
    const std::size_t chunk = size < kMaxChunk ? size : kMaxChunk;
    if (BCryptGenRandom(nullptr, out, static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      return false;
    }
    out += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace plat
