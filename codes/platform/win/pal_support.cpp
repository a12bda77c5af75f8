// Calendar conversions and descriptor closing on Windows. The C runtime's
// 64-bit conversions fill a caller's record, so they are thread-safe as
// localtime_r is (mingw has no localtime_r in strict C++ mode).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include "platform/pal_support.h"

#include <cerrno>
#include <ctime>

namespace plat {
namespace {
bool Convert(int64_t seconds, CalendarTime* out, bool local) {
  if (out == nullptr) return false;
  const __time64_t t = static_cast<__time64_t>(seconds);
  struct tm tm {};
  if ((local ? _localtime64_s(&tm, &t) : _gmtime64_s(&tm, &t)) != 0) return false;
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

// The base library's descriptors are Winsock sockets here (a SOCKET fits an
// int on 32-bit Windows). Failures set errno to the socket error number.
int CloseDescriptor(int descriptor) {
  if (closesocket(static_cast<SOCKET>(descriptor)) == 0) return 0;
  errno = WSAGetLastError();
  return -1;
}

}  // namespace plat
