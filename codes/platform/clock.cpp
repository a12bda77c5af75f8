#include "platform/clock.h"

#include "platform/system_parts.h"

namespace plat {
namespace {

std::atomic<ClockSource*> g_source{nullptr};

}  // namespace

int64_t MonotonicNs() {
  ClockSource* source = g_source.load(std::memory_order_acquire);
  return source ? source->MonotonicNs() : system_parts::MonotonicNs();
}

int64_t WallClockNs() {
  ClockSource* source = g_source.load(std::memory_order_acquire);
  return source ? source->WallNs() : system_parts::WallNs();
}

uint64_t MonotonicMs() { return static_cast<uint64_t>(MonotonicNs() / 1000000); }

uint32_t TickCount() { return static_cast<uint32_t>(MonotonicMs()); }

int64_t WallClockSeconds() {
  int64_t ns = WallClockNs();
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

ClockSource* SetClockSourceForTesting(ClockSource* source) {
  return g_source.exchange(source, std::memory_order_acq_rel);
}

FakeClock::FakeClock() : mono_ns_(system_parts::MonotonicNs()), wall_ns_(system_parts::WallNs()) {}

}  // namespace plat
