#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/event.h"
#include "platform/process_info.h"

namespace plat {

struct Thread::State {
  std::function<void()> body;
  Event finished{true, false};
  Event id_known{true, false};
  // Set by Start once the owner holds the id, so the body may ask IsCurrent() at once (on
  // Windows the thread starts suspended for the same reason).
  Event owner_ready{true, false};
  std::atomic<uint32_t> tid{0};
  pthread_t handle{};
  bool joined = false;
};

namespace {
void* ThreadMain(void* arg) {
  // The thread keeps its own reference, so the State outlives a detached
  // owner.
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  state->tid = CurrentThreadId();
  state->id_known.Set();
  state->owner_ready.Wait(kInfinite);
  {
    std::function<void()> body = std::move(state->body);
    if (body) body();
  }
  state->finished.Set();
  return nullptr;
}
}  // namespace

Thread::Thread() = default;

Thread::~Thread() {
  if (!state_ || state_->joined) return;
  if (state_->finished.IsSignaled()) {
    pthread_join(state_->handle, nullptr);
  } else {
    pthread_detach(state_->handle);
  }
}

bool Thread::StartSystemThread(std::function<void()> body) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  auto* holder = new std::shared_ptr<State>(state);
  if (pthread_create(&state->handle, nullptr, &ThreadMain, holder) != 0) {
    delete holder;
    return false;
  }
  state->id_known.Wait(kInfinite);
  thread_id_ = state->tid;
  state_ = std::move(state);
  state_->owner_ready.Set();
  return true;
}

bool Thread::Join(uint32_t timeout_ms) {
  if (!state_ || state_->joined) return true;
  if (state_->finished.Wait(timeout_ms) != WaitResult::kSignaled) return false;
  pthread_join(state_->handle, nullptr);
  state_->joined = true;
  return true;
}

void Thread::Detach() {
  if (!state_ || state_->joined) return;
  pthread_detach(state_->handle);
  state_->joined = true;
}

bool Thread::IsCurrent() const { return state_ && CurrentThreadId() == thread_id_; }

bool LowerCurrentThreadPriority() {
  // A nice value is per thread on this system; 10 is well below normal (0) but still gets
  // its share when the machine is busy.
  constexpr int kBackgroundNice = 10;
  const id_t self = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return false;
  if (now >= kBackgroundNice) return true;
  return setpriority(PRIO_PROCESS, self, kBackgroundNice) == 0;
}

}  // namespace plat
