#include "platform/calendar.h"

#include <ctime>

#include "platform/calendar_record.h"

namespace plat {
namespace {
bool Convert(int64_t seconds, CalendarTime* out, bool local) {
  if (out == nullptr) return false;
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if ((local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)) == nullptr) return false;
  CalendarFromRecord(tm, out);
  return true;
}
}  // namespace

bool LocalCalendar(int64_t seconds, CalendarTime* out) { return Convert(seconds, out, true); }
bool UtcCalendar(int64_t seconds, CalendarTime* out) { return Convert(seconds, out, false); }

}  // namespace plat
