// Date, time, datetime and IPv4 address values of the data-representation
// library: checks, comparison, text forms in both directions and the
// strptime-style parser behind the text readers. The host forms
// (vyr_date_t, vyr_time_t, vyr_datetime_t, vyr_ip_t) are in vyr_metalib.h.
//
// Text forms: date "%4d-%02d-%02d", time "%3d:%02d:%02d", datetime
// "%4d-%02d-%02d %02d:%02d:%02d", address "%u.%u.%u.%u". Readers use "%Y-%m-%d",
// "%H:%M:%S" and "%Y-%m-%d %H:%M:%S".
//
// Threads: everything is safe on any thread. vyr_date_text, vyr_time_text
// and vyr_datetime_text answer in a 32-byte buffer of the calling thread.
// Local-time conversions follow the process's TZ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "vyr/vyr_metalib.h"

// 1 or 0. Year -9999..9999, month at most 12, day at most 31 and within the
// month (February 29 only in leap years); a month or day of 0 passes.
int vyr_date_is_valid(const vyr_date_t* date);
// 1 or 0. Hours -999..999 (a time can hold a duration), minutes and seconds
// at most 59.
int vyr_time_is_valid(const vyr_time_t* time);
// 1 or 0. A valid date, hours 0..23, minutes and seconds at most 59.
int vyr_datetime_is_valid(const vyr_datetime_t* datetime);

// 1, 0 or -1 as a is after, equal to or before b: the 16-bit field as a
// signed number, then the two bytes as unsigned numbers. VYR_ERR_ARGUMENT for
// a missing argument.
int32_t vyr_compare_date(const vyr_date_t* a, const vyr_date_t* b);
int32_t vyr_compare_time(const vyr_time_t* a, const vyr_time_t* b);
// The date parts first, then the time parts.
int32_t vyr_compare_datetime(const vyr_datetime_t* a, const vyr_datetime_t* b);

// Text readers. Text after the value is ignored. Return 0, VYR_ERR_ARGUMENT
// for a missing argument, or VYR_ERR_BAD_DATE / VYR_ERR_BAD_DATETIME /
// VYR_ERR_BAD_TIME for a text that does not match or a value that fails its
// check (the year is checked before it is stored in 16 bits). *out is
// written only on success.
int32_t vyr_date_from_text(vyr_date_t* out, const char* text);
int32_t vyr_datetime_from_text(vyr_datetime_t* out, const char* text);
int32_t vyr_time_from_text(vyr_time_t* out, const char* text);

// The text form in `buffer`; returns buffer, or the empty text when the value
// or buffer is missing or the text and its NUL do not fit `size`.
const char* vyr_date_to_text(const vyr_date_t* date, char* buffer, size_t size);
const char* vyr_time_to_text(const vyr_time_t* time, char* buffer, size_t size);
const char* vyr_datetime_to_text(const vyr_datetime_t* datetime, char* buffer, size_t size);
// The text form in the calling thread's 32-byte buffer for the type (the
// thread's next call for that type overwrites it); "" for a missing value.
const char* vyr_date_text(const vyr_date_t* date);
const char* vyr_time_text(const vyr_time_t* time);
const char* vyr_datetime_text(const vyr_datetime_t* datetime);

// The datetime taken as local time, as a 32-bit time (mktime; the C library
// decides daylight saving). VYR_ERR_BAD_DATETIME for an invalid value or a
// failed conversion; VYR_ERR_ARGUMENT for a missing argument.
int32_t vyr_datetime_to_time(int32_t* out, const vyr_datetime_t* datetime);
// Local calendar time of a 32-bit time. VYR_ERR_BAD_DATETIME when the
// conversion fails or its result is not a valid datetime.
int32_t vyr_datetime_from_time(vyr_datetime_t* out, int32_t time);

// Dotted IPv4 text (one to four parts, each decimal, 0x hexadecimal or
// leading-0 octal, as the platform's conversion reads them) into network byte
// order. A failed conversion gives all ones; all ones is stored and gives
// VYR_ERR_BAD_IP (so "255.255.255.255" is refused). VYR_ERR_ARGUMENT for a
// missing argument.
int32_t vyr_ip_from_text(vyr_ip_t* out, const char* text);
// The four bytes in memory order as "%u.%u.%u.%u"; buffer, or null when the
// buffer is missing or too small.
char* vyr_ip_to_text(vyr_ip_t address, char* buffer, size_t size);
// Stores the value unchanged. 0, or VYR_ERR_ARGUMENT for a missing out.
int32_t vyr_ip_from_int(vyr_ip_t* out, uint32_t value);

// The C library's mktime, cut to 32 bits.
int32_t vyr_mktime(std::tm* calendar);
// 1 when divisible by 4 and not by 100, or by 400.
int vyr_is_leap_year(int year);

// Parses `text` by a strptime-style `format` into `calendar` (fields not
// named by the format are left as they are). Returns the rest of the text, or
// null on a mismatch (or a null argument). An empty format returns the text.
// Month and weekday names match ignoring case, full names before short ones.
const char* vyr_strptime(const char* text, const char* format, std::tm* calendar);
// Index of the first of `count` names that the text starts with (ignoring
// case, over the name's full length), and *text moved past it; -1 when none.
int vyr_match_name(const char** text, const char* const* names, int count);

// Week-number helpers of %U, %V and %W.
// 4 for years before 1971, else 1.
int vyr_week_base_day(int year);
// Set tm_yday (and, when it would be negative, tm_yday 0 and a fixed weekday)
// from the week number and tm_wday, for the year in tm_year.
void vyr_yday_from_week_u(std::tm* calendar, int week);
void vyr_yday_from_week_v(std::tm* calendar, int week);
void vyr_yday_from_week_w(std::tm* calendar, int week);
