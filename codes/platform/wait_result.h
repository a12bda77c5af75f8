// Results of the waits of the platform layer's synchronisation objects.
#pragma once

#include <cstdint>

namespace plat {

// Time-out value that waits without a limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult {
  kSignaled,  // the object was signalled (and, for auto-reset objects, taken)
  kTimeout,   // the time-out ran out first
};

}  // namespace plat
