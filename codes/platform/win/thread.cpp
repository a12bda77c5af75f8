// Threads on Windows: the thread's own handle is the finish signal, so a
// timed join is one WaitForSingleObject.
#include <windows.h>
#include <process.h>

#include "platform/thread.h"
#include "platform/wait_result.h"

namespace plat {

struct Thread::State {
  std::function<void()> body;
  HANDLE handle = nullptr;
};

namespace {
unsigned __stdcall ThreadMain(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  {
    std::function<void()> body = std::move(state->body);
    if (body) body();
  }
  // The handle is signalled only when the thread has ended, after the body
  // and its captures are gone.
  return 0;
}
}  // namespace

Thread::Thread() = default;

Thread::~Thread() {
  // Closing the handle of a running thread lets it run on (a detach).
  if (state_ && state_->handle != nullptr) CloseHandle(state_->handle);
}

bool Thread::StartSystemThread(std::function<void()> body) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  auto* holder = new std::shared_ptr<State>(state);
  unsigned id = 0;
  // _beginthreadex rather than CreateThread: the C runtime sets up its
  // per-thread data. Started suspended, so thread_id() is known before the
  // body can ask IsCurrent().
  const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadMain, holder, CREATE_SUSPENDED, &id);
  if (handle == 0) {
    delete holder;
    return false;
  }
  state->handle = reinterpret_cast<HANDLE>(handle);
  thread_id_ = id;
  state_ = std::move(state);
  ResumeThread(state_->handle);
  return true;
}

bool Thread::Join(uint32_t timeout_ms) {
  if (!state_ || state_->handle == nullptr) return true;
  const DWORD wait = timeout_ms == kInfinite ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (WaitForSingleObject(state_->handle, wait) != WAIT_OBJECT_0) return false;
  CloseHandle(state_->handle);
  state_->handle = nullptr;
  return true;
}

void Thread::Detach() {
  if (!state_ || state_->handle == nullptr) return;
  CloseHandle(state_->handle);
  state_->handle = nullptr;
}

bool Thread::IsCurrent() const { return state_ && GetCurrentThreadId() == thread_id_; }

bool LowerCurrentThreadPriority() {
  // Below normal, not idle: the thread still gets its share when the machine is busy.
  const int now = GetThreadPriority(GetCurrentThread());
  if (now == THREAD_PRIORITY_ERROR_RETURN) return false;
  if (now <= THREAD_PRIORITY_BELOW_NORMAL) return true;
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}

}  // namespace plat
