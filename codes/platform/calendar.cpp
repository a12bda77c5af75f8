#include "platform/calendar_record.h"

namespace plat {

void CalendarFromRecord(const std::tm& record, CalendarTime* out) {
  out->second = record.tm_sec;
  out->minute = record.tm_min;
  out->hour = record.tm_hour;
  out->day = record.tm_mday;
  out->month = record.tm_mon;
  out->year = record.tm_year;
  out->weekday = record.tm_wday;
  out->year_day = record.tm_yday;
  out->daylight = record.tm_isdst;
}

}  // namespace plat
