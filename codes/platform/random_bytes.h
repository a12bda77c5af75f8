// Random bytes from the system's cryptographic random source.
#pragma once

#include <cstddef>

namespace plat {

// Fills `size` bytes at `dest` from the kernel's cryptographic random source
// (never a pseudo-random generator). Blocks only until the source is seeded.
// Returns false when the source fails; `dest` is then unspecified.
bool FillRandomBytes(void* dest, std::size_t size);

}  // namespace plat
