#include "pal/os_time.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "pal/os_errno.h"
#include "pal/os_signal.h"
#include "platform/clock.h"
#include "platform/pal_support.h"
#include "platform/thread_slot.h"
#include "platform/timer_events.h"

struct os_thread_alert {
  std::mutex mutex;
  std::condition_variable wake;
  bool alerted = false;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

// Distance from 1601-01-01 to 1970-01-01 in 100 ns units.
constexpr uint64_t kEpochDistance100ns = 116444736000000000ull;

os_calendar FromPlatform(const plat::CalendarTime& c) {
  return os_calendar{c.second, c.minute, c.hour, c.day, c.month, c.year, c.weekday, c.year_day, c.daylight};
}

// The calling thread's alert, made on its first use. A thread whose slot
// cannot be had gets a fresh one each time, which nothing else can reach.
std::shared_ptr<os_thread_alert> ThreadAlert() {
  static plat::ThreadObjects<std::shared_ptr<os_thread_alert>> alerts;
  std::shared_ptr<os_thread_alert>* alert = alerts.Get();
  if (alert == nullptr) return std::make_shared<os_thread_alert>();
  if (*alert == nullptr) *alert = std::make_shared<os_thread_alert>();
  return *alert;
}

// Sleeps until the deadline, or until the calling thread is alerted when
// `alertable`. `forever` ignores the deadline. True when an alert ended it.
bool SleepUntil(SteadyClock::time_point deadline, bool forever, bool alertable) {
  if (!alertable) {
    if (forever) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_until(deadline);
    return false;
  }
  const std::shared_ptr<os_thread_alert> held = ThreadAlert();
  os_thread_alert& alert = *held;
  std::unique_lock<std::mutex> lock(alert.mutex);
  if (forever) {
    alert.wake.wait(lock, [&] { return alert.alerted; });
  } else {
    alert.wake.wait_until(lock, deadline, [&] { return alert.alerted; });
  }
  bool alerted = alert.alerted;
  alert.alerted = false;
  return alerted;
}

int SleepMs(int64_t ms, bool alertable) {
  if (ms <= 0) {
    // A zero sleep gives up the time slice; an alert already queued still
    // ends it, as a queued callback would run.
    std::this_thread::yield();
    if (alertable) {
      const std::shared_ptr<os_thread_alert> held = ThreadAlert();
      os_thread_alert& alert = *held;
      std::lock_guard<std::mutex> lock(alert.mutex);
      if (alert.alerted) {
        alert.alerted = false;
        return OS_SLEEP_ALERTED;
      }
    }
    return OS_SLEEP_DONE;
  }
  bool alerted = SleepUntil(SteadyClock::now() + std::chrono::milliseconds(ms), false, alertable);
  return alerted ? OS_SLEEP_ALERTED : OS_SLEEP_DONE;
}

// The three interval timers: each slot holds the system timer event of its
// setting (plat::StartTimerEvent; the multimedia timers on Windows). Every
// slot field is read and written under `mutex`, which is held while an
// event starts, so an expiry that comes before its id is stored waits for
// it.
class IntervalTimers {
 public:
  static IntervalTimers& Get() {
    // Never destroyed: timer events may still expire while the process
    // ends.
    static IntervalTimers* timers = new IntervalTimers;
    return *timers;
  }

  void InitResolution() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resolution_set_) return;
    uint32_t min_period = 0;
    if (!plat::TimerDevicePeriods(&min_period, nullptr)) return;
    period_ms_ = min_period;
    // Set only once the system agreed: a later call asks again.
    resolution_set_ = plat::BeginTimerPeriod(min_period);
  }

  int Set(int slot, const os_timer_setting& setting, os_timer_setting* old) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& s = slots_[slot];
    if (s.event_id != 0) {
      plat::KillTimerEvent(s.event_id);
      s.event_id = 0;
    }
    if (old != nullptr) *old = s.setting;
    s.setting = setting;
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_usec == 0) return 0;

    int64_t interval_ms = ToMs(setting.it_interval);
    bool periodic = interval_ms != 0;
    int64_t delay_ms = periodic ? interval_ms : ToMs(setting.it_value);
    bool in_range = periodic ? (delay_ms >= OS_TIMER_MIN_PERIOD_MS && delay_ms <= OS_TIMER_MAX_PERIOD_MS)
                             : (delay_ms >= 0 && delay_ms <= OS_TIMER_MAX_PERIOD_MS);
    if (!in_range) {
      s.setting = os_timer_setting{};
      os_set_errno(OS_EINVAL);
      return -1;
    }
    // Resolution 0: the most precise expiry the device gives.
    s.event_id = plat::StartTimerEvent(static_cast<uint32_t>(delay_ms), 0, periodic, &os_timer_callback);
    if (s.event_id == 0) {
      s.setting = os_timer_setting{};
      os_set_errno(OS_EAGAIN);
      return -1;
    }
    return 0;
  }

  void Get(int slot, os_timer_setting* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = slots_[slot].setting;
  }

  // The slot whose event `event_id` is, or -1.
  int SlotOfEvent(uint32_t event_id) {
    if (event_id == 0) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < 3; ++i) {
      if (slots_[i].event_id == event_id) return i;
    }
    return -1;
  }

 private:
  struct Slot {
    uint32_t event_id = 0;  // 0: no event
    os_timer_setting setting{};
  };

  static int64_t ToMs(const os_time_value& v) {
    return static_cast<int64_t>(v.tv_sec) * 1000 + (static_cast<int64_t>(v.tv_usec) + 500) / 1000;
  }

  std::mutex mutex_;
  Slot slots_[3];
  bool resolution_set_ = false;
  uint32_t period_ms_ = 0;
};

bool ValidTimeValue(const os_time_value& v) { return v.tv_sec >= 0 && v.tv_usec >= 0 && v.tv_usec <= 999999; }

}  // namespace

os_time_value os_time_value_from_system_time(uint64_t count_100ns) {
  os_time_value tv;
  tv.tv_usec = static_cast<int32_t>((count_100ns / 10) % 1000000);
  tv.tv_sec = static_cast<int32_t>(static_cast<int64_t>(count_100ns - kEpochDistance100ns) / 10000000);
  return tv;
}

int os_gettimeofday(os_time_value* tv, void* /*ignored*/) {
  if (tv == nullptr) {
    os_set_errno(OS_EFAULT);
    return -1;
  }
  int64_t ns = plat::WallClockNs();
  uint64_t count = kEpochDistance100ns + static_cast<uint64_t>(ns / 100);
  *tv = os_time_value_from_system_time(count);
  return 0;
}

os_time_t os_time(os_time_t* out) {
  os_time_t now = static_cast<os_time_t>(plat::WallClockSeconds());
  if (out != nullptr) *out = now;
  return now;
}

os_calendar* os_localtime_r(os_time_t time, os_calendar* out) {
  plat::CalendarTime c;
  if (out == nullptr || !plat::LocalCalendar(time, &c)) return nullptr;
  *out = FromPlatform(c);
  return out;
}

os_calendar* os_gmtime_r(os_time_t time, os_calendar* out) {
  plat::CalendarTime c;
  if (out == nullptr || !plat::UtcCalendar(time, &c)) return nullptr;
  *out = FromPlatform(c);
  return out;
}

namespace {
os_calendar& ThreadCalendar() {
  thread_local os_calendar calendar{};
  return calendar;
}
}  // namespace

os_calendar* os_localtime(os_time_t time) { return os_localtime_r(time, &ThreadCalendar()); }

os_calendar* os_gmtime(os_time_t time) { return os_gmtime_r(time, &ThreadCalendar()); }

char* os_asctime_r(const os_calendar* calendar, char* buffer) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (calendar == nullptr || buffer == nullptr) return nullptr;
  const os_calendar& c = *calendar;
  if (c.tm_wday < 0 || c.tm_wday > 6 || c.tm_mon < 0 || c.tm_mon > 11) return nullptr;
  char text[96];
  long long year = 1900LL + c.tm_year;
  int n = std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld\n", kDays[c.tm_wday], kMonths[c.tm_mon],
                        c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec, year);
  if (n != 25) return nullptr;  // a field too wide for the 26-byte text
  for (int i = 0; i <= n; ++i) buffer[i] = text[i];
  return buffer;
}

char* os_ctime_r(os_time_t time, char* buffer) {
  os_calendar c;
  if (os_localtime_r(time, &c) == nullptr) return nullptr;
  return os_asctime_r(&c, buffer);
}

int os_format_local_time(char* buffer, int size) {
  if (buffer == nullptr || size < 1) return -1;
  int64_t ns = plat::WallClockNs();
  int64_t seconds = ns / 1000000000;
  int64_t ms = (ns / 1000000) % 1000;
  if (ns < 0 && ns % 1000000000 != 0) {
    seconds -= 1;
    ms = (ms + 1000) % 1000;
  }
  plat::CalendarTime c{};
  if (!plat::LocalCalendar(seconds, &c)) c = plat::CalendarTime{};
  std::snprintf(buffer, static_cast<size_t>(size), "%04d-%02d-%02d %02d:%02d:%02d.%.6d", c.year + 1900, c.month + 1,
                c.day, c.hour, c.minute, c.second, static_cast<int>(ms * 1000));
  buffer[size - 1] = '\0';
  return 0;
}

int os_sleep(int32_t seconds) {
  if (seconds < 0) return OS_SLEEP_DONE;
  return SleepMs(static_cast<int64_t>(seconds) * 1000, true);
}

int os_usleep(uint32_t microseconds) { return SleepMs(microseconds / 1000, true); }

int os_sleep_us(int32_t microseconds) {
  if (microseconds == -1) SleepUntil(SteadyClock::time_point{}, true, false);
  if (microseconds < 0) return OS_SLEEP_DONE;
  return SleepMs(microseconds / 1000, false);
}

int os_nanosleep(const os_sleep_request* request, os_sleep_request* remaining) {
  if (request == nullptr || remaining == nullptr) {
    os_set_errno(OS_EFAULT);
    return -1;
  }
  if (request->tv_sec < 0 || request->tv_nsec < 0 || request->tv_nsec > 999999999) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  bool forever = request->tv_sec >= 2147483;
  int64_t ms = forever ? 0 : static_cast<int64_t>(request->tv_sec) * 1000 + request->tv_nsec / 1000000;
  SteadyClock::time_point start = SteadyClock::now();
  bool alerted;
  if (forever) {
    alerted = SleepUntil(start, true, true);
  } else {
    alerted = SleepMs(ms, true) == OS_SLEEP_ALERTED;
  }
  if (!alerted) {
    *remaining = os_sleep_request{0, 0};
    return 0;
  }
  // Report the time still left, so a caller that sleeps again with it ends
  // at the time first asked for.
  int64_t slept_ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
  int64_t left_ms =
      forever ? static_cast<int64_t>(request->tv_sec) * 1000 + request->tv_nsec / 1000000 - slept_ms : ms - slept_ms;
  if (left_ms < 0) left_ms = 0;
  remaining->tv_sec = static_cast<int32_t>(left_ms / 1000);
  remaining->tv_nsec = static_cast<int32_t>((left_ms % 1000) * 1000000);
  os_set_errno(OS_EINTR);
  return -1;
}

int os_init_timer_resolution() {
  IntervalTimers::Get().InitResolution();
  return 0;
}

int os_setitimer(int slot, const os_timer_setting* new_setting, os_timer_setting* old) {
  if (slot < 0 || slot > 2 || new_setting == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  IntervalTimers& timers = IntervalTimers::Get();
  timers.InitResolution();
  if (!ValidTimeValue(new_setting->it_interval) || !ValidTimeValue(new_setting->it_value)) {
    os_timer_setting disarm{};
    timers.Set(slot, disarm, old);
    os_set_errno(OS_EINVAL);
    return -1;
  }
  return timers.Set(slot, *new_setting, old);
}

int os_getitimer(int slot, os_timer_setting* out) {
  if (slot < 0 || slot > 2 || out == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  IntervalTimers::Get().Get(slot, out);
  return 0;
}

uint32_t os_alarm(uint32_t seconds) {
  os_timer_setting setting{};
  setting.it_value.tv_sec = seconds > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(seconds);
  os_timer_setting old{};
  if (os_setitimer(OS_ITIMER_REAL, &setting, &old) != 0) return 0;
  return static_cast<uint32_t>(old.it_value.tv_sec);
}

int os_not_supported() {
  os_set_errno(OS_ENOSYS);
  return 0;
}

void os_timer_callback(uint32_t event_id) {
  static const int kSignalOfSlot[3] = {OS_SIGALRM, OS_SIGVTALRM, OS_SIGPROF};
  int slot = IntervalTimers::Get().SlotOfEvent(event_id);
  if (slot >= 0) os_raise(kSignalOfSlot[slot]);
}

os_alert_target os_current_thread_alert() { return ThreadAlert(); }

void os_alert_thread(const os_alert_target& target) {
  if (!target) return;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    target->alerted = true;
  }
  target->wake.notify_all();
}
