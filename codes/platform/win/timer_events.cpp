// Timer events on Windows: the multimedia timers of winmm.
#include "platform/timer_events.h"
#include "platform/system_parts.h"

#include <windows.h>
#include <mmsystem.h>

namespace plat {
namespace {

// The timer thread's entry: dwUser carries the caller's callback.
void CALLBACK OnTimerEvent(UINT event_id, UINT /*message*/, DWORD_PTR user, DWORD_PTR /*dw1*/, DWORD_PTR /*dw2*/) {
  reinterpret_cast<TimerEventCallback>(user)(static_cast<uint32_t>(event_id));
}

}  // namespace

bool TimerDevicePeriods(uint32_t* min_period_ms, uint32_t* max_period_ms) {
  TIMECAPS caps{};
  if (timeGetDevCaps(&caps, sizeof caps) != MMSYSERR_NOERROR) return false;
  if (min_period_ms != nullptr) *min_period_ms = caps.wPeriodMin;
  if (max_period_ms != nullptr) *max_period_ms = caps.wPeriodMax;
  return true;
}

bool BeginTimerPeriod(uint32_t period_ms) { return timeBeginPeriod(period_ms) == TIMERR_NOERROR; }

namespace system_parts {

uint32_t StartTimerEvent(uint32_t delay_ms, uint32_t resolution_ms, bool periodic, void (*callback)(uint32_t)) {
  if (callback == nullptr) return 0;
  // timeSetEvent refuses a delay below the device's shortest period.
  if (delay_ms == 0) delay_ms = 1;
  // Not TIME_KILL_SYNCHRONOUS: a kill from inside a callback (a signal
  // handler re-arming its timer) would wait for itself.
  UINT flags = (periodic ? TIME_PERIODIC : TIME_ONESHOT) | TIME_CALLBACK_FUNCTION;
  MMRESULT id = timeSetEvent(delay_ms, resolution_ms, OnTimerEvent, reinterpret_cast<DWORD_PTR>(callback), flags);
  return static_cast<uint32_t>(id);
}
}  // namespace system_parts

bool KillTimerEvent(uint32_t event_id) {
  return event_id != 0 && timeKillEvent(static_cast<UINT>(event_id)) == TIMERR_NOERROR;
}

}  // namespace plat
