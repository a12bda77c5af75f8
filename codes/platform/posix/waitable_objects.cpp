#include "platform/waitable_objects.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/posix/descriptor.h"

namespace plat {

std::unique_ptr<WaitableObject> WaitableObject::CreateAutoResetEvent() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  return std::unique_ptr<WaitableObject>(new WaitableObject(Kind::kEvent, HandleOfFd(fd)));
}

std::unique_ptr<WaitableObject> WaitableObject::CreateAutoResetTimer() {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return nullptr;
  return std::unique_ptr<WaitableObject>(new WaitableObject(Kind::kTimer, HandleOfFd(fd)));
}

WaitableObject::~WaitableObject() {
  if (handle_.valid()) ::close(Fd(handle_));
}

bool WaitableObject::Set() {
  if (kind_ != Kind::kEvent || !handle_.valid()) return false;
  const uint64_t one = 1;
  // A counter already at its limit is signalled anyway, so EAGAIN is success.
  return ::write(Fd(handle_), &one, sizeof one) == static_cast<ssize_t>(sizeof one) || errno == EAGAIN;
}

bool WaitableObject::Start(uint32_t due_ms, uint32_t period_ms) {
  if (kind_ != Kind::kTimer || !handle_.valid()) return false;
  itimerspec spec{};
  // An all-zero first expiry would disarm the timer; "at once" is one nanosecond here.
  spec.it_value.tv_sec = due_ms / 1000;
  spec.it_value.tv_nsec = static_cast<long>(due_ms % 1000) * 1000000L;
  if (due_ms == 0) spec.it_value.tv_nsec = 1;
  spec.it_interval.tv_sec = period_ms / 1000;
  spec.it_interval.tv_nsec = static_cast<long>(period_ms % 1000) * 1000000L;
  return timerfd_settime(Fd(handle_), 0, &spec, nullptr) == 0;
}

bool WaitableObject::TryTake() {
  if (!handle_.valid()) return false;
  uint64_t count = 0;
  return ::read(Fd(handle_), &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

bool WaitableObject::Close() {
  if (!handle_.valid()) return false;
  return ::close(static_cast<int>(handle_.release())) == 0;
}

int WaitForObjects(const std::vector<WaitableObject*>& objects, bool wait_all, uint32_t timeout_ms) {
  std::vector<pollfd> fds(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i] == nullptr || !objects[i]->is_open()) return -2;
    fds[i] = pollfd{Fd(objects[i]->handle_), POLLIN, 0};
  }
  std::vector<bool> taken(objects.size(), false);
  const uint64_t start = MonotonicMs();
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms != kInfinite) {
      const uint64_t spent = MonotonicMs() - start;
      wait_ms = spent >= timeout_ms ? 0 : static_cast<int>(timeout_ms - spent);
    }
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    if (!wait_all) {
      for (size_t i = 0; i < fds.size(); ++i) {
        // Another waiter may have taken the signal between poll and read: wait again.
        if ((fds[i].revents & POLLIN) != 0 && objects[i]->TryTake()) return static_cast<int>(i);
      }
    } else if (!fds.empty()) {
      // Nothing is taken until every object is ready, so a wait that times out takes nothing.
      bool all = true;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd >= 0 && (fds[i].revents & POLLIN) != 0) fds[i].fd = ~fds[i].fd;  // ready: poll no more
        if (fds[i].fd >= 0) all = false;
      }
      if (all) {
        // One taken away by another waiter meanwhile is waited for again; the signals already
        // taken stay taken.
        bool complete = true;
        for (size_t i = 0; i < fds.size(); ++i) {
          if (taken[i]) continue;
          if (objects[i]->TryTake()) {
            taken[i] = true;
          } else {
            fds[i].fd = Fd(objects[i]->handle_);
            complete = false;
          }
        }
        if (complete) return 0;
      }
    }
    if (timeout_ms != kInfinite && MonotonicMs() - start >= timeout_ms) return -1;
    for (auto& f : fds) f.revents = 0;
  }
}

}  // namespace plat
