#include <time.h>

#include "platform/system_parts.h"

namespace plat {
namespace {

int64_t ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int64_t system_parts::MonotonicNs() { return ReadClock(CLOCK_MONOTONIC); }
int64_t system_parts::WallNs() { return ReadClock(CLOCK_REALTIME); }

}  // namespace plat
