// Clocks on Windows: the performance counter for the monotonic clock, the
// precise system time for the wall clock.
#include <windows.h>

#include "platform/system_parts.h"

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

}  // namespace

int64_t system_parts::MonotonicNs() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const int64_t frequency = CounterFrequency();
  const int64_t ticks = now.QuadPart;
  // Split, so ticks * 1e9 cannot overflow for a large counter.
  return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

int64_t system_parts::WallNs() {
  FILETIME ft{};
  WallClockFunction()(&ft);
  const int64_t intervals = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (intervals - kFileTimeTo1970) * 100;
}

}  // namespace plat
