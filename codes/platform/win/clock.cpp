// Clocks on Windows: the performance counter for the monotonic clock, the
// precise system time for the wall clock. The replaceable source and the
// derived readings are the same as on POSIX.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/clock.h"

namespace plat {
namespace {

// 100-ns intervals between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr int64_t kFileTimeTo1970 = 116444736000000000LL;

int64_t CounterFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);  // never fails on XP and later
    return f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : 1;
  }();
  return frequency;
}

int64_t SystemMonotonicNs() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const int64_t frequency = CounterFrequency();
  const int64_t ticks = now.QuadPart;
  // Split, so ticks * 1e9 cannot overflow for a large counter.
  return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

using GetTimeFunction = VOID(WINAPI*)(LPFILETIME);

// GetSystemTimePreciseAsFileTime exists from Windows 8 on; older systems get
// the coarser clock.
GetTimeFunction WallClockFunction() {
  static const GetTimeFunction function = [] {
    GetTimeFunction precise = nullptr;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
      precise = reinterpret_cast<GetTimeFunction>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")));
    }
    return precise != nullptr ? precise : &GetSystemTimeAsFileTime;
  }();
  return function;
}

int64_t SystemWallNs() {
  FILETIME ft{};
  WallClockFunction()(&ft);
  const int64_t intervals =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (intervals - kFileTimeTo1970) * 100;
}

std::atomic<ClockSource*> g_source{nullptr};

}  // namespace

int64_t MonotonicNs() {
  ClockSource* source = g_source.load(std::memory_order_acquire);
  return source ? source->MonotonicNs() : SystemMonotonicNs();
}

int64_t WallClockNs() {
  ClockSource* source = g_source.load(std::memory_order_acquire);
  return source ? source->WallNs() : SystemWallNs();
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

FakeClock::FakeClock() : mono_ns_(SystemMonotonicNs()), wall_ns_(SystemWallNs()) {}

}  // namespace plat
