#include "platform/calendar.h"

#include <ctime>

namespace plat {
namespace {
bool Convert(int64_t seconds, CalendarTime* out, bool local) {
  if (out == nullptr) return false;
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if ((local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)) == nullptr) return false;
  out->second = tm.tm_sec;
  out->minute = tm.tm_min;
  out->hour = tm.tm_hour;
  out->day = tm.tm_mday;
  out->month = tm.tm_mon;
  out->year = tm.tm_year;
  out->weekday = tm.tm_wday;
  out->year_day = tm.tm_yday;
  out->daylight = tm.tm_isdst;
  return true;
}
}  // namespace

bool LocalCalendar(int64_t seconds, CalendarTime* out) { return Convert(seconds, out, true); }
bool UtcCalendar(int64_t seconds, CalendarTime* out) { return Convert(seconds, out, false); }

}  // namespace plat
