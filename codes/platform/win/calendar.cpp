#include "platform/calendar.h"

#include <cstdlib>
#include <ctime>

#include "platform/calendar_record.h"
#include "platform/win/wide_names.h"

namespace plat {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksTo1970 = 116444736000000000LL;

int32_t YearDay(const SYSTEMTIME& t) {
  static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int year = t.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kBefore[t.wMonth - 1] + (t.wMonth > 2 && leap ? 1 : 0) + t.wDay - 1;
}

void Fill(const SYSTEMTIME& t, int32_t daylight, CalendarTime* out) {
  out->second = t.wSecond;
  out->minute = t.wMinute;
  out->hour = t.wHour;
  out->day = t.wDay;
  out->month = t.wMonth - 1;
  out->year = t.wYear - 1900;
  out->weekday = t.wDayOfWeek;
  out->year_day = YearDay(t);
  out->daylight = daylight;
}

bool ToFileTime(int64_t seconds, FILETIME* out) {
  // FILETIME counts from 1601; SYSTEMTIME ends with the year 30827.
  if (seconds < -11644473600LL || seconds > 910692730085LL) return false;
  const uint64_t ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kTicksTo1970);
  out->dwLowDateTime = static_cast<DWORD>(ticks);
  out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return true;
}

}  // namespace

// A zone set through the C runtime's TZ variable: the C runtime's own conversion, so that local
// times agree with what mktime turns them back into. False when TZ is not set or the C runtime
// cannot convert the time.
static bool RuntimeZoneCalendar(int64_t seconds, CalendarTime* out) {
  const char* zone = std::getenv("TZ");
  if (zone == nullptr || *zone == '\0') return false;
  const __time64_t time = static_cast<__time64_t>(seconds);
  std::tm parts{};
  if (_localtime64_s(&parts, &time) != 0) return false;
  CalendarFromRecord(parts, out);
  out->daylight = parts.tm_isdst > 0 ? 1 : 0;
  return true;
}

bool LocalCalendar(int64_t seconds, CalendarTime* out) {
  if (out == nullptr) return false;
  if (RuntimeZoneCalendar(seconds, out)) return true;
  FILETIME utc;
  SYSTEMTIME utc_parts;
  SYSTEMTIME local;
  if (!ToFileTime(seconds, &utc) || !FileTimeToSystemTime(&utc, &utc_parts)) return false;
  // The zone's rules for that year, not today's bias: daylight saving time
  // follows the date converted.
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  TIME_ZONE_INFORMATION rules{};
  const DWORD kind = GetDynamicTimeZoneInformation(&zone);
  if (kind == TIME_ZONE_ID_INVALID || !GetTimeZoneInformationForYear(utc_parts.wYear, &zone, &rules)) {
    if (GetTimeZoneInformation(&rules) == TIME_ZONE_ID_INVALID) return false;
  }
  if (!SystemTimeToTzSpecificLocalTime(&rules, &utc_parts, &local)) return false;
  // Daylight time when the local time is further from UTC than the
  // standard bias alone puts it.
  FILETIME local_file;
  if (!SystemTimeToFileTime(&local, &local_file)) return false;
  const int64_t local_ticks =
      static_cast<int64_t>((static_cast<uint64_t>(local_file.dwHighDateTime) << 32) | local_file.dwLowDateTime);
  const int64_t utc_ticks = static_cast<int64_t>((static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime);
  const int64_t bias_minutes = (utc_ticks - local_ticks) / (60 * kTicksPerSecond);
  int32_t daylight = 0;
  if (rules.DaylightDate.wMonth != 0 && rules.DaylightBias != 0 &&
      bias_minutes == static_cast<int64_t>(rules.Bias) + rules.DaylightBias) {
    daylight = 1;
  }
  Fill(local, daylight, out);
  return true;
}

bool UtcCalendar(int64_t seconds, CalendarTime* out) {
  if (out == nullptr) return false;
  FILETIME utc;
  SYSTEMTIME parts;
  if (!ToFileTime(seconds, &utc) || !FileTimeToSystemTime(&utc, &parts)) return false;
  Fill(parts, 0, out);
  return true;
}

}  // namespace plat
