#include "vyr/vyr_datetime.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/calendar.h"

namespace {

const char kEmpty[] = "";

// One set per thread, so that two threads never write one buffer at once.
thread_local char g_date_text[32];
thread_local char g_time_text[32];
thread_local char g_datetime_text[32];

// Full names first: "January" must not stop after "Jan".
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                                 "Sun",    "Mon",    "Tue",     "Wed",       "Thu",      "Fri",    "Sat"};
const char* const kMonths[] = {"January",   "February", "March",    "April",    "May", "June", "July", "August",
                               "September", "October",  "November", "December", "Jan", "Feb",  "Mar",  "Apr",
                               "May",       "Jun",      "Jul",      "Aug",      "Sep", "Oct",  "Nov",  "Dec"};
const char* const kMeridians[] = {"am", "pm"};

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) return vyr_is_leap_year(year) ? 29 : 28;
  return kDays[month - 1];
}

// The checks on plain integers, so that nothing is narrowed before it is checked.
bool date_ok(int year, int month, int day) {
  if (year < -9999 || year > 9999 || month < 0 || month > 12 || day < 0 || day > 31) return false;
  if (month == 0 || day == 0) return true;
  return day <= days_in_month(year, month);
}

bool clock_ok(int minutes, int seconds) { return minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds <= 59; }

bool datetime_ok(int year, int month, int day, int hours, int minutes, int seconds) {
  return date_ok(year, month, day) && hours >= 0 && hours <= 23 && clock_ok(minutes, seconds);
}

int32_t order(int a, int b) { return a > b ? 1 : a < b ? -1 : 0; }

int32_t compare_parts(int16_t a0, uint8_t a1, uint8_t a2, int16_t b0, uint8_t b1, uint8_t b2) {
  if (int32_t r = order(a0, b0)) return r;
  if (int32_t r = order(a1, b1)) return r;
  return order(a2, b2);
}

// Reads a base-10 number as strtol does; false when no digit is read.
bool read_number(const char** text, int* value) {
  char* end = nullptr;
  long v = std::strtol(*text, &end, 10);
  if (end == *text) return false;
  // Held well inside int so that the field arithmetic below cannot overflow.
  if (v > 10000000L) v = 10000000L;
  if (v < -10000000L) v = -10000000L;
  *value = static_cast<int>(v);
  *text = end;
  return true;
}

}  // namespace

int vyr_is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int vyr_date_is_valid(const vyr_date_t* date) {
  return date != nullptr && date_ok(date->year, date->month, date->day) ? 1 : 0;
}

int vyr_time_is_valid(const vyr_time_t* time) {
  return time != nullptr && time->hours >= -999 && time->hours <= 999 && clock_ok(time->minutes, time->seconds) ? 1 : 0;
}

int vyr_datetime_is_valid(const vyr_datetime_t* dt) {
  if (dt == nullptr) return 0;
  return datetime_ok(dt->date.year, dt->date.month, dt->date.day, dt->time.hours, dt->time.minutes, dt->time.seconds)
             ? 1
             : 0;
}

int32_t vyr_compare_date(const vyr_date_t* a, const vyr_date_t* b) {
  if (a == nullptr || b == nullptr) return VYR_ERR_ARGUMENT;
  return compare_parts(a->year, a->month, a->day, b->year, b->month, b->day);
}

int32_t vyr_compare_time(const vyr_time_t* a, const vyr_time_t* b) {
  if (a == nullptr || b == nullptr) return VYR_ERR_ARGUMENT;
  return compare_parts(a->hours, a->minutes, a->seconds, b->hours, b->minutes, b->seconds);
}

int32_t vyr_compare_datetime(const vyr_datetime_t* a, const vyr_datetime_t* b) {
  if (a == nullptr || b == nullptr) return VYR_ERR_ARGUMENT;
  if (int32_t r = vyr_compare_date(&a->date, &b->date)) return r;
  return vyr_compare_time(&a->time, &b->time);
}

int32_t vyr_date_from_text(vyr_date_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return VYR_ERR_ARGUMENT;
  std::tm cal{};
  if (vyr_strptime(text, "%Y-%m-%d", &cal) == nullptr) return VYR_ERR_BAD_DATE;
  int year = cal.tm_year + 1900, month = cal.tm_mon + 1, day = cal.tm_mday;
  if (!date_ok(year, month, day)) return VYR_ERR_BAD_DATE;
  *out = vyr_date_t{static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
  return 0;
}

int32_t vyr_datetime_from_text(vyr_datetime_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return VYR_ERR_ARGUMENT;
  std::tm cal{};
  if (vyr_strptime(text, "%Y-%m-%d %H:%M:%S", &cal) == nullptr) return VYR_ERR_BAD_DATETIME;
  int year = cal.tm_year + 1900, month = cal.tm_mon + 1, day = cal.tm_mday;
  if (!datetime_ok(year, month, day, cal.tm_hour, cal.tm_min, cal.tm_sec)) return VYR_ERR_BAD_DATETIME;
  out->date = vyr_date_t{static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
  out->time =
      vyr_time_t{static_cast<int16_t>(cal.tm_hour), static_cast<uint8_t>(cal.tm_min), static_cast<uint8_t>(cal.tm_sec)};
  return 0;
}

int32_t vyr_time_from_text(vyr_time_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return VYR_ERR_ARGUMENT;
  std::tm cal{};
  if (vyr_strptime(text, "%H:%M:%S", &cal) == nullptr) return VYR_ERR_BAD_TIME;
  if (cal.tm_hour < -999 || cal.tm_hour > 999 || !clock_ok(cal.tm_min, cal.tm_sec)) return VYR_ERR_BAD_TIME;
  *out =
      vyr_time_t{static_cast<int16_t>(cal.tm_hour), static_cast<uint8_t>(cal.tm_min), static_cast<uint8_t>(cal.tm_sec)};
  return 0;
}

const char* vyr_date_to_text(const vyr_date_t* date, char* buffer, size_t size) {
  if (date == nullptr || buffer == nullptr || size == 0) return kEmpty;
  int n = std::snprintf(buffer, size, "%4d-%02d-%02d", date->year, date->month, date->day);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buffer[0] = '\0';
    return kEmpty;
  }
  return buffer;
}

const char* vyr_time_to_text(const vyr_time_t* time, char* buffer, size_t size) {
  if (time == nullptr || buffer == nullptr || size == 0) return kEmpty;
  int n = std::snprintf(buffer, size, "%3d:%02d:%02d", time->hours, time->minutes, time->seconds);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buffer[0] = '\0';
    return kEmpty;
  }
  return buffer;
}

const char* vyr_datetime_to_text(const vyr_datetime_t* dt, char* buffer, size_t size) {
  if (dt == nullptr || buffer == nullptr || size == 0) return kEmpty;
  int n = std::snprintf(buffer, size, "%4d-%02d-%02d %02d:%02d:%02d", dt->date.year, dt->date.month, dt->date.day,
                        dt->time.hours, dt->time.minutes, dt->time.seconds);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buffer[0] = '\0';
    return kEmpty;
  }
  return buffer;
}

const char* vyr_date_text(const vyr_date_t* date) { return vyr_date_to_text(date, g_date_text, sizeof g_date_text); }
const char* vyr_time_text(const vyr_time_t* time) { return vyr_time_to_text(time, g_time_text, sizeof g_time_text); }
const char* vyr_datetime_text(const vyr_datetime_t* dt) {
  return vyr_datetime_to_text(dt, g_datetime_text, sizeof g_datetime_text);
}

int32_t vyr_datetime_to_time(int32_t* out, const vyr_datetime_t* dt) {
  if (out == nullptr || dt == nullptr) return VYR_ERR_ARGUMENT;
  if (vyr_datetime_is_valid(dt) == 0) return VYR_ERR_BAD_DATETIME;
  std::tm cal{};
  cal.tm_year = dt->date.year - 1900;
  cal.tm_mon = dt->date.month - 1;
  cal.tm_mday = dt->date.day;
  cal.tm_hour = dt->time.hours;
  cal.tm_min = dt->time.minutes;
  cal.tm_sec = dt->time.seconds;
  cal.tm_isdst = -1;
  std::time_t t = std::mktime(&cal);
  if (t == static_cast<std::time_t>(-1)) return VYR_ERR_BAD_DATETIME;
  *out = static_cast<int32_t>(t);
  return 0;
}

int32_t vyr_datetime_from_time(vyr_datetime_t* out, int32_t time) {
  if (out == nullptr) return VYR_ERR_ARGUMENT;
  plat::CalendarTime cal{};
  if (!plat::LocalCalendar(time, &cal)) return VYR_ERR_BAD_DATETIME;
  int year = cal.year + 1900;
  if (!datetime_ok(year, cal.month + 1, cal.day, cal.hour, cal.minute, cal.second)) {
    return VYR_ERR_BAD_DATETIME;
  }
  out->date =
      vyr_date_t{static_cast<int16_t>(year), static_cast<uint8_t>(cal.month + 1), static_cast<uint8_t>(cal.day)};
  out->time =
      vyr_time_t{static_cast<int16_t>(cal.hour), static_cast<uint8_t>(cal.minute), static_cast<uint8_t>(cal.second)};
  return 0;
}

int32_t vyr_ip_from_text(vyr_ip_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return VYR_ERR_ARGUMENT;
  // The classic dotted conversion: a.b.c.d, a.b.c (c 16 bits), a.b (b 24
  // bits) or a (32 bits); each part in C notation.
  uint32_t parts[4] = {};
  int count = 0;
  const char* p = text;
  bool ok = true;
  while (true) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      ok = false;
      break;
    }
    uint64_t value = 0;
    int base = 10;
    if (*p == '0') {
      base = 8;
      ++p;
      if (*p == 'x' || *p == 'X') {
        base = 16;
        ++p;
      }
    }
    while (true) {
      unsigned char c = static_cast<unsigned char>(*p);
      int digit;
      if (std::isdigit(c)) digit = c - '0';
      else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
      else break;
      if (digit >= base) {
        ok = false;
        break;
      }
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
      if (value > 0xffffffffu) {
        ok = false;
        break;
      }
      ++p;
    }
    if (!ok) break;
    if (count == 4) {
      ok = false;
      break;
    }
    parts[count++] = static_cast<uint32_t>(value);
    if (*p != '.') break;
    ++p;
  }
  if (ok && *p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ok = false;
  uint32_t host = 0xffffffffu;
  if (ok) {
    switch (count) {
      case 1: host = parts[0]; break;
      case 2:
        ok = parts[0] <= 0xff && parts[1] <= 0xffffff;
        host = parts[0] << 24 | parts[1];
        break;
      case 3:
        ok = parts[0] <= 0xff && parts[1] <= 0xff && parts[2] <= 0xffff;
        host = parts[0] << 24 | parts[1] << 16 | parts[2];
        break;
      case 4:
        ok = parts[0] <= 0xff && parts[1] <= 0xff && parts[2] <= 0xff && parts[3] <= 0xff;
        host = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
        break;
      default: ok = false;
    }
    if (!ok) host = 0xffffffffu;
  }
  plat::StoreBe32(out, host);
  return host == 0xffffffffu ? VYR_ERR_BAD_IP : 0;
}

char* vyr_ip_to_text(vyr_ip_t address, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return nullptr;
  unsigned char b[4];
  std::memcpy(b, &address, 4);
  int n = std::snprintf(buffer, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buffer[0] = '\0';
    return nullptr;
  }
  return buffer;
}

int32_t vyr_ip_from_int(vyr_ip_t* out, uint32_t value) {
  if (out == nullptr) return VYR_ERR_ARGUMENT;
  *out = value;
  return 0;
}

int32_t vyr_mktime(std::tm* calendar) {
  if (calendar == nullptr) return -1;
  return static_cast<int32_t>(std::mktime(calendar));
}

int vyr_match_name(const char** text, const char* const* names, int count) {
  if (text == nullptr || *text == nullptr || names == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    size_t length = std::strlen(names[i]);
    size_t k = 0;
    while (k < length && (*text)[k] != '\0' &&
           std::tolower(static_cast<unsigned char>((*text)[k])) ==
               std::tolower(static_cast<unsigned char>(names[i][k]))) {
      ++k;
    }
    if (k == length) {
      *text += length;
      return i;
    }
  }
  return -1;
}

int vyr_week_base_day(int year) { return year < 1971 ? 4 : 1; }

namespace {
int week_shift(const std::tm* calendar) { return calendar->tm_year + 1900 < 1971 ? 3 : 0; }
}  // namespace

void vyr_yday_from_week_u(std::tm* calendar, int week) {
  if (calendar == nullptr) return;
  int base = vyr_week_base_day(calendar->tm_year + 1900);
  calendar->tm_yday = calendar->tm_wday + 7 * week - base;
  if (calendar->tm_yday < 0) {
    calendar->tm_yday = 0;
    calendar->tm_wday = base;
  }
}

void vyr_yday_from_week_v(std::tm* calendar, int week) {
  if (calendar == nullptr) return;
  int shift = week_shift(calendar);
  calendar->tm_yday = calendar->tm_wday + 7 * week - shift;
  if (calendar->tm_yday < 0) {
    calendar->tm_yday = 0;
    calendar->tm_wday = shift;
  }
}

void vyr_yday_from_week_w(std::tm* calendar, int week) {
  if (calendar == nullptr) return;
  int shift = week_shift(calendar);
  calendar->tm_yday = (calendar->tm_wday + 6) % 7 + 7 * week - shift;
  if (calendar->tm_yday < 0) {
    calendar->tm_yday = 0;
    calendar->tm_wday = (shift + 1) % 7;
  }
}

const char* vyr_strptime(const char* text, const char* format, std::tm* cal) {
  if (text == nullptr || format == nullptr || cal == nullptr) return nullptr;
  const char* t = text;
  for (const char* f = format; *f != '\0'; ++f) {
    unsigned char fc = static_cast<unsigned char>(*f);
    if (std::isspace(fc)) {
      while (std::isspace(static_cast<unsigned char>(*t))) ++t;
      continue;
    }
    if (fc != '%' || f[1] == '\0') {
      if (*t != *f) return nullptr;
      ++t;
      continue;
    }
    ++f;
    if (*f == 'E' || *f == 'O') {
      ++f;
      if (*f == '\0') return nullptr;
    }
    int n = 0;
    switch (*f) {
      case '%':
        if (*t != '%') return nullptr;
        ++t;
        break;
      case 'a':
      case 'A': {
        int i = vyr_match_name(&t, kWeekdays, 14);
        if (i < 0) return nullptr;
        cal->tm_wday = i % 7;
        break;
      }
      case 'b':
      case 'h':
      case 'B': {
        int i = vyr_match_name(&t, kMonths, 24);
        if (i < 0) return nullptr;
        cal->tm_mon = i % 12;
        break;
      }
      case 'C':
        if (!read_number(&t, &n)) return nullptr;
        cal->tm_year = (n - 19) * 100;
        break;
      case 'c':
        t = vyr_strptime(t, "%a %b %e %H:%M:%S %Y", cal);
        if (t == nullptr) return nullptr;
        break;
      case 'D':
        t = vyr_strptime(t, "%m/%d/%y", cal);
        if (t == nullptr) return nullptr;
        break;
      case 'd':
      case 'e':
        if (!read_number(&t, &cal->tm_mday)) return nullptr;
        break;
      case 'H':
      case 'k':
        if (!read_number(&t, &cal->tm_hour)) return nullptr;
        break;
      case 'I':
      case 'l':
        if (!read_number(&t, &n)) return nullptr;
        cal->tm_hour = n == 12 ? 0 : n;
        break;
      case 'j':
        if (!read_number(&t, &n)) return nullptr;
        cal->tm_yday = n - 1;
        break;
      case 'M':
        if (!read_number(&t, &cal->tm_min)) return nullptr;
        break;
      case 'm':
        if (!read_number(&t, &n)) return nullptr;
        cal->tm_mon = n - 1;
        break;
      case 'n':
        if (*t != '\n') return nullptr;
        ++t;
        break;
      case 't':
        if (*t != '\t') return nullptr;
        ++t;
        break;
      case 'p': {
        int i = vyr_match_name(&t, kMeridians, 2);
        if (i < 0) return nullptr;
        if (i == 1 && cal->tm_hour < 12) cal->tm_hour += 12;
        break;
      }
      case 'R':
        t = vyr_strptime(t, "%H:%M", cal);
        if (t == nullptr) return nullptr;
        break;
      case 'r':
        t = vyr_strptime(t, "%I:%M:%S %p", cal);
        if (t == nullptr) return nullptr;
        break;
      case 'S':
        if (!read_number(&t, &cal->tm_sec)) return nullptr;
        break;
      case 'T':
      case 'X':
        t = vyr_strptime(t, "%H:%M:%S", cal);
        if (t == nullptr) return nullptr;
        break;
      case 'U':
        if (!read_number(&t, &n)) return nullptr;
        vyr_yday_from_week_u(cal, n);
        break;
      case 'V':
        if (!read_number(&t, &n)) return nullptr;
        vyr_yday_from_week_v(cal, n);
        break;
      case 'W':
        if (!read_number(&t, &n)) return nullptr;
        vyr_yday_from_week_w(cal, n);
        break;
      case 'u':
        if (!read_number(&t, &n)) return nullptr;
        cal->tm_wday = n - 1;
        break;
      case 'w':
        if (!read_number(&t, &cal->tm_wday)) return nullptr;
        break;
      case 'x':
        t = vyr_strptime(t, "%Y:%m:%d", cal);
        if (t == nullptr) return nullptr;
        break;
      case 'Y':
        if (!read_number(&t, &n)) return nullptr;
        cal->tm_year = n - 1900;
        break;
      case 'y':
        if (!read_number(&t, &n)) return nullptr;
        cal->tm_year = n < 70 ? n + 100 : n;
        break;
      case 'Z': break;
      default:
        // An unknown conversion: a '%' in the text stands alone;
        // otherwise one character is skipped and the next must match.
        if (*t == '%') {
          ++t;
        } else {
          if (*t == '\0') return nullptr;
          ++t;
          if (*t != *f) return nullptr;
          ++t;
        }
        break;
    }
  }
  return t;
}
