// Time, sleeping and interval timers of the base library's operating-system
// layer.
//
// Failures return -1 and leave an error number in os_errno() (os_errno.h).
// Times are 32-bit seconds since 1970-01-01 00:00:00 UTC.
//
// Alertable sleeps (os_sleep, os_usleep, os_nanosleep) end early when another
// thread alerts the sleeping thread with os_alert_thread(); an alert sent to
// a thread that is not sleeping is kept and ends its next alertable sleep at
// once. Non-alertable sleeps (os_sleep_us) ignore alerts.
//
// The three interval timers are the system's timer events (platform/
// timer_events.h: the multimedia timers on Windows, one timer thread of the
// platform layer elsewhere); when a timer expires the timer thread raises the
// emulated signal of its slot (14, 26 or 27, os_signal.h). The process's real
// signals and SIGALRM are never used.
#pragma once

#include <cstdint>
#include <memory>

using os_time_t = int32_t;

struct os_time_value {
  int32_t tv_sec;
  int32_t tv_usec;  // 0..999999
};

struct os_timer_setting {
  os_time_value it_interval;
  os_time_value it_value;  // all zero: disarmed
};

struct os_sleep_request {
  int32_t tv_sec;
  int32_t tv_nsec;  // 0..999999999
};

// The C library's broken-down time: nine 32-bit fields.
struct os_calendar {
  int32_t tm_sec;
  int32_t tm_min;
  int32_t tm_hour;
  int32_t tm_mday;
  int32_t tm_mon;   // 0..11
  int32_t tm_year;  // years since 1900
  int32_t tm_wday;
  int32_t tm_yday;
  int32_t tm_isdst;
};

// Timer slots.
inline constexpr int OS_ITIMER_REAL = 0;     // raises signal 14
inline constexpr int OS_ITIMER_VIRTUAL = 1;  // raises signal 26
inline constexpr int OS_ITIMER_PROF = 2;     // raises signal 27

// Results of the sleeps: the full time passed, or an alert ended the sleep.
inline constexpr int OS_SLEEP_DONE = 0;
inline constexpr int OS_SLEEP_ALERTED = 192;

// The timer device's range of periods, in milliseconds.
inline constexpr int64_t OS_TIMER_MIN_PERIOD_MS = 1;
inline constexpr int64_t OS_TIMER_MAX_PERIOD_MS = 1000000;

// Wall-clock time with microseconds. The second argument is ignored.
// Returns 0; -1 with OS_EFAULT when tv is missing.
int os_gettimeofday(os_time_value* tv, void* ignored);

// The time value of a system time given in 100 ns units since 1601-01-01:
// microseconds = (count / 10) mod 1000000, seconds = the count less the
// distance from 1601 to 1970, in whole seconds, stored in 32 bits.
os_time_value os_time_value_from_system_time(uint64_t count_100ns);

// The current time; also stored in *out when out is given.
os_time_t os_time(os_time_t* out);

// Calendar conversions into one record per thread, shared by both functions;
// none when the time cannot be converted. The record stays valid until the
// thread's next call of either.
os_calendar* os_localtime(os_time_t time);
os_calendar* os_gmtime(os_time_t time);

// The same conversions into the caller's record. Return out, or none when the
// conversion fails or out is missing.
os_calendar* os_localtime_r(os_time_t time, os_calendar* out);
os_calendar* os_gmtime_r(os_time_t time, os_calendar* out);

// The C library's asctime text ("Sun Sep 16 01:03:52 1973\n", 26 bytes with
// the NUL) into buffer, which must hold 26 bytes. Returns buffer, or none
// when a field is out of range or the text would not fit 26 bytes.
char* os_asctime_r(const os_calendar* calendar, char* buffer);
// The local time of `time` as os_asctime_r writes it; buffer or none.
char* os_ctime_r(os_time_t time, char* buffer);

// The local time as "YYYY-MM-DD hh:mm:ss.mmm000" (milliseconds written as six
// digits, the last three always 0), cut to fit size bytes and always
// NUL-terminated. Returns 0, or -1 when buffer is missing or size is below 1.
int os_format_local_time(char* buffer, int size);

// Alertable sleep of seconds x 1000 ms; a negative count does not wait.
// Returns OS_SLEEP_DONE or OS_SLEEP_ALERTED.
int os_sleep(int32_t seconds);
// Alertable sleep of microseconds / 1000 ms; below 1000 us it only gives up
// the time slice. Returns OS_SLEEP_DONE or OS_SLEEP_ALERTED.
int os_usleep(uint32_t microseconds);
// Non-alertable sleep of microseconds / 1000 ms (truncated); -1 sleeps for
// ever; any other negative count does not wait. Returns OS_SLEEP_DONE.
int os_sleep_us(int32_t microseconds);

// Alertable sleep for the request. A full sleep writes zero into *remaining
// and returns 0. A sleep ended by an alert writes the time still left into
// *remaining and returns -1 with OS_EINTR. Seconds of 2147483 or more sleep
// until alerted. A missing record gives -1 with OS_EFAULT; negative seconds
// or nanoseconds outside 0..999999999 give -1 with OS_EINVAL.
int os_nanosleep(const os_sleep_request* request, os_sleep_request* remaining);

// Sets the timer resolution once: asks the timer device for its shortest
// period and begins it; asked again on a later call while the system has not
// agreed. Returns 0.
int os_init_timer_resolution();

// Arms or disarms timer `slot` (0..2). Any event of the slot is stopped
// first; *old (when given) receives the setting given last; the new setting
// is stored. A zero value leaves the slot disarmed. Otherwise a non-zero
// interval (rounded to the nearest ms) starts a periodic timer of that period
// (the interval also sets the first expiry; the value then only has to be
// non-zero), and a zero interval a one-shot timer after the value (rounded
// the same way). Returns 0; -1 with OS_EINVAL for a slot above 2, a missing
// new setting, negative fields or microseconds above 999999, or a period
// outside OS_TIMER_MIN_PERIOD_MS..OS_TIMER_MAX_PERIOD_MS (0 ms is allowed for
// a one-shot timer: it fires as soon as the timer device can); -1 with
// OS_EAGAIN when the system refuses the timer event (no timer thread). After a failure the slot is disarmed and its
// stored setting is zero.
int os_setitimer(int slot, const os_timer_setting* new_setting, os_timer_setting* old);

// Copies the setting last given to the slot (not the time left). Returns 0;
// -1 with OS_EINVAL for a slot above 2 or a missing out.
int os_getitimer(int slot, os_timer_setting* out);

// Sets slot 0 to a one-shot timer of `seconds` (0 disarms). Returns the whole
// seconds of the previous setting's value, or 0 when setting fails.
uint32_t os_alarm(uint32_t seconds);

// Sets OS_ENOSYS and returns 0.
int os_not_supported();

// Called on the timer thread when the timer event `event_id` expires: raises
// the signal of the slot whose event it is; an id of no slot does nothing.
void os_timer_callback(uint32_t event_id);

// A thread's target for alerts.
struct os_thread_alert;
using os_alert_target = std::shared_ptr<os_thread_alert>;

// The calling thread's alert target (valid after the thread ends; alerting
// it then does nothing).
os_alert_target os_current_thread_alert();
// Alerts the thread: its current or next alertable sleep ends early.
void os_alert_thread(const os_alert_target& target);
