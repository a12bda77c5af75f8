#include "platform/waitable_objects.h"

#include <windows.h>

namespace plat {
namespace {

HANDLE Win(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle.value()); }

NativeHandle HandleOf(HANDLE handle) {
  return handle == nullptr ? NativeHandle() : NativeHandle(reinterpret_cast<intptr_t>(handle));
}

}  // namespace

std::unique_ptr<WaitableObject> WaitableObject::CreateAutoResetEvent() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return nullptr;
  return std::unique_ptr<WaitableObject>(new WaitableObject(Kind::kEvent, HandleOf(event)));
}

std::unique_ptr<WaitableObject> WaitableObject::CreateAutoResetTimer() {
  // A synchronization timer: each signal releases one waiter, and expiries nobody waited for
  // leave it signalled once.
  HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  if (timer == nullptr) return nullptr;
  return std::unique_ptr<WaitableObject>(new WaitableObject(Kind::kTimer, HandleOf(timer)));
}

WaitableObject::~WaitableObject() {
  if (handle_.valid()) CloseHandle(Win(handle_));
}

bool WaitableObject::Set() {
  if (kind_ != Kind::kEvent || !handle_.valid()) return false;
  return SetEvent(Win(handle_)) != FALSE;
}

bool WaitableObject::Start(uint32_t due_ms, uint32_t period_ms) {
  if (kind_ != Kind::kTimer || !handle_.valid()) return false;
  // The period is a signed 32-bit count of milliseconds on this system.
  if (period_ms > 0x7FFFFFFFu) return false;
  // Negative: relative to now, in 100 ns units. Zero would be an absolute time long past, which
  // also fires at once, but -1 says "now" without relying on that.
  LARGE_INTEGER due;
  due.QuadPart = due_ms == 0 ? -1LL : -static_cast<LONGLONG>(due_ms) * 10000LL;
  // A signal left from the previous run is dropped, as a re-armed timerfd drops it: setting
  // the timer does not clear it everywhere (wine keeps it), so stop the timer and take it.
  CancelWaitableTimer(Win(handle_));
  WaitForSingleObject(Win(handle_), 0);
  return SetWaitableTimer(Win(handle_), &due, static_cast<LONG>(period_ms), nullptr, nullptr, FALSE) != FALSE;
}

bool WaitableObject::TryTake() {
  if (!handle_.valid()) return false;
  return WaitForSingleObject(Win(handle_), 0) == WAIT_OBJECT_0;
}

bool WaitableObject::Close() {
  if (!handle_.valid()) return false;
  return CloseHandle(reinterpret_cast<HANDLE>(handle_.release())) != FALSE;
}

int WaitForObjects(const std::vector<WaitableObject*>& objects, bool wait_all, uint32_t timeout_ms) {
  // The system waits for at most 64 objects at a time, each at most once in the list.
  if (objects.size() > MAXIMUM_WAIT_OBJECTS) return -2;
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i] == nullptr || !objects[i]->is_open()) return -2;
    handles[i] = Win(objects[i]->handle_);
  }
  if (objects.empty()) {
    Sleep(timeout_ms);
    return -1;
  }
  // kInfinite is INFINITE. Both forms of the wait take the signals as they end: the first
  // signalled object's in list order, or every object's at once when all are signalled.
  const DWORD rc =
      WaitForMultipleObjects(static_cast<DWORD>(objects.size()), handles, wait_all ? TRUE : FALSE, timeout_ms);
  if (rc == WAIT_TIMEOUT) return -1;
  if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + objects.size()) {
    return wait_all ? 0 : static_cast<int>(rc - WAIT_OBJECT_0);
  }
  return -2;
}

}  // namespace plat
