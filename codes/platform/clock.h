// Clocks: the tick count, the monotonic clock and the wall clock.
//
// Every time reading of the framework goes through these functions, so a test
// can replace the time source with a FakeClock and run delays and timers on
// fake time.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

// A source of time. The default one reads the system's monotonic and wall clocks.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // Nanoseconds on a clock that never goes back (arbitrary origin).
  virtual int64_t MonotonicNs() = 0;
  // Nanoseconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t WallNs() = 0;
};

// Milliseconds of the monotonic clock truncated to 32 bits (wraps after 49.7
// days; callers compare tick counts by unsigned difference).
uint32_t TickCount();
// Milliseconds of the monotonic clock, 64-bit.
uint64_t MonotonicMs();
// Nanoseconds of the monotonic clock.
int64_t MonotonicNs();
// Nanoseconds since 1970 (UTC) of the wall clock.
int64_t WallClockNs();
// Seconds since 1970 (UTC) of the wall clock.
int64_t WallClockSeconds();

// Replaces the time source; nullptr restores the system clocks. Returns the
// previous replacement (nullptr when the system clocks were in use). The
// caller keeps ownership and must keep the source alive while it is set.
ClockSource* SetClockSourceForTesting(ClockSource* source);

// A clock that moves only when told to. Thread-safe.
class FakeClock : public ClockSource {
 public:
  // Starts at the system clocks' current readings, so code that read the real
  // clock before sees time go on from there.
  FakeClock();
  int64_t MonotonicNs() override { return mono_ns_.load(); }
  int64_t WallNs() override { return wall_ns_.load(); }
  // Moves both clocks forward by ms milliseconds.
  void AdvanceMs(int64_t ms) {
    mono_ns_ += ms * 1000000;
    wall_ns_ += ms * 1000000;
  }
  // Moves only the wall clock (a change of the system time).
  void SetWallNs(int64_t ns) { wall_ns_ = ns; }

 private:
  std::atomic<int64_t> mono_ns_;
  std::atomic<int64_t> wall_ns_;
};

// Installs a FakeClock for the lifetime of the object.
class ScopedFakeClock {
 public:
  ScopedFakeClock() { previous_ = SetClockSourceForTesting(&clock_); }
  ~ScopedFakeClock() { SetClockSourceForTesting(previous_); }
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
  FakeClock& clock() { return clock_; }
  void AdvanceMs(int64_t ms) { clock_.AdvanceMs(ms); }

 private:
  FakeClock clock_;
  ClockSource* previous_;
};

}  // namespace plat
