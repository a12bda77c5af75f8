#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace plat {

bool FillRandomBytes(void* dest, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(dest);
  while (size > 0) {
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace plat
