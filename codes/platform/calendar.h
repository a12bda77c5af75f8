// Calendar conversions: a wall-clock time as the broken-down local or UTC
// time of the system's time zone rules.
#pragma once

#include <cstdint>

namespace plat {

// A broken-down time: the nine fields of the C library's calendar record.
struct CalendarTime {
  int32_t second;    // 0..60
  int32_t minute;    // 0..59
  int32_t hour;      // 0..23
  int32_t day;       // day of the month, 1..31
  int32_t month;     // 0..11
  int32_t year;      // years since 1900
  int32_t weekday;   // 0..6, Sunday = 0
  int32_t year_day;  // 0..365
  int32_t daylight;  // > 0 daylight saving time, 0 not, < 0 unknown
};

// Converts seconds since 1970-01-01 00:00:00 UTC into local time (the
// system's time zone) or UTC. Thread-safe. False when the system cannot
// convert the time (the output is then unspecified).
bool LocalCalendar(int64_t seconds, CalendarTime* out);
bool UtcCalendar(int64_t seconds, CalendarTime* out);

}  // namespace plat
