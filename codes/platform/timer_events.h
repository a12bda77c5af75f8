// Timer events: the system's periodic and one-shot timers, each calling a
// function with its event id on a timer thread of the system's (Windows: the
// multimedia timers of winmm, timeSetEvent; POSIX: one thread of this layer,
// started with the first event and never ended).
//
// THREADS: every function may be called from any thread, the callback's
// thread included. The callback runs on the timer thread with no lock of
// this layer held; it may start and kill events itself.
#pragma once

#include <cstdint>

namespace plat {

// Called on the timer thread each time the event `event_id` expires.
using TimerEventCallback = void (*)(uint32_t event_id);

// The timer device's shortest and longest periods in milliseconds; false
// when the device cannot be asked.
bool TimerDevicePeriods(uint32_t* min_period_ms, uint32_t* max_period_ms);

// Asks the system to run its timers at `period_ms` (timeBeginPeriod): true
// when it agreed. Nothing ends the period; POSIX has nothing to ask and
// agrees.
bool BeginTimerPeriod(uint32_t period_ms);

// Starts an event that calls callback(id) after delay_ms, and then every
// delay_ms more when `periodic`; resolution_ms 0 asks for the most precise
// expiry. A delay of 0 fires as soon as the timer can (on Windows after the
// device's shortest period). Returns the event's id, never 0, or 0 when the
// system refused it (a delay beyond the device's longest period, no timer
// thread). An expiry may run before this returns: the callback must look
// the id up under a lock the starter holds while it stores the id.
uint32_t StartTimerEvent(uint32_t delay_ms, uint32_t resolution_ms, bool periodic, TimerEventCallback callback);

// Stops the event: no expiry of it starts after this returns (one already
// running may go on; the call does not wait for it). False when the id
// names no running event (a one-shot event that fired is still killed on
// Windows and gone on POSIX; callers do not rely on the result).
bool KillTimerEvent(uint32_t event_id);

// Makes the next count calls of StartTimerEvent refuse their event as the
// system would. For tests of the callers' failure paths.
void FailNextTimerEventsForTesting(int count);

}  // namespace plat
