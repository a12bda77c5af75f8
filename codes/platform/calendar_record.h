// The C library's calendar record as a plat::CalendarTime, for the calendar sources of each
// system's tree. For codes/platform's own sources only.
#pragma once

#include <ctime>

#include "platform/calendar.h"

namespace plat {

// Copies the nine fields of `record` into `out`, daylight flag as the record has it.
void CalendarFromRecord(const std::tm& record, CalendarTime* out);

}  // namespace plat
