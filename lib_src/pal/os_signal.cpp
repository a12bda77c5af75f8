#include "pal/os_signal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pal/os_errno.h"

namespace {

constexpr os_sigset_t Bit(int signal) { return os_sigset_t{1} << signal; }

// Signals 1..30: the ones that have a slot and can be raised.
constexpr os_sigset_t kRaisable = 0x7FFFFFFEu;

struct SignalState {
  std::mutex mutex;
  os_sigaction_record slots[OS_NSIG]{};
  os_sigset_t blocked = 0;
  os_sigset_t pending = 0;
  bool initialised = false;
};

SignalState& State() {
  // Never destroyed: timer threads may raise signals while the process ends.
  static SignalState* state = new SignalState;
  return *state;
}

int Lowest(os_sigset_t set) {
  for (int i = 0; i < 32; ++i) {
    if (set & Bit(i)) return i;
  }
  return -1;
}

// Delivers the lowest pending signal of 1..30 that is not blocked, if any.
void DeliverLowestUnblocked() {
  SignalState& s = State();
  int signal;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    signal = Lowest(s.pending & ~s.blocked & kRaisable);
  }
  if (signal > 0) os_deliver_signal(signal);
}

bool ActionChangeAllowed(int signal) {
  return signal >= 1 && signal <= 30 && signal != OS_SIGKILL && signal != OS_SIGSTOP;
}

// Before an action changes, a pending signal that may be delivered gets its
// old action.
void DeliverIfPendingAndUnblocked(int signal) {
  SignalState& s = State();
  bool deliver;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    deliver = (s.pending & Bit(signal)) && !(s.blocked & Bit(signal));
  }
  if (deliver) os_deliver_signal(signal);
}

const char* const kSignalNames[32] = {
    "Zero signal",
    "Hangup",
    "Interrupt",
    "Quit",
    "Illegal instruction",
    "Trap",
    "Abort termination",
    "Bus error",
    "Floating-point exception",
    "Kill",
    "User-defined signal 1",
    "Segmentation violation",
    "User-defined signal 2",
    "Broken pipe",
    "Alarm clock",
    "Software termination signal",
    "Stack fault",
    "Child signal",
    "Continue signal",
    "Stop signal",
    "Terminal stop signal",
    "Background read",
    "Background write",
    "Urgent data signal",
    "CPU limit exceeded",
    "File size limit exceeded",
    "Virtual timer expired",
    "Profiling timer expired",
    "SIGWINCH",
    "Pollable event",
    "Power fault",
    "SIGUNUSED",
};

}  // namespace

int os_deliver_signal(int signal) {
  SignalState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (signal >= 0 && signal <= 31) s.pending &= ~Bit(signal);
  if (signal < 1 || signal > 30) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  os_sigaction_record& slot = s.slots[signal];
  os_sighandler_t handler = slot.handler;
  if (handler == OS_SIG_IGN) return 0;
  if (handler == OS_SIG_ERR) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  if (handler == OS_SIG_DFL) {
    lock.unlock();
    os_exit(signal & 127);
  }
  os_sigaction_record action = slot;
  os_sigset_t saved_blocked = s.blocked;
  s.blocked = action.mask;
  if (action.flags & OS_SA_RESETHAND) slot.handler = OS_SIG_DFL;
  lock.unlock();

  if (action.flags & OS_SA_SIGINFO) {
    os_siginfo info{};
    info.si_signo = signal;
    action.info_handler(signal, &info, nullptr);
  } else {
    action.handler(signal);
  }

  // The handler's mask holds only while it runs; what it kept back is
  // delivered now that the caller's blocked set is back.
  os_sigset_t ready;
  lock.lock();
  s.blocked = saved_blocked;
  ready = s.pending & action.mask & ~s.blocked & kRaisable;
  s.pending &= ~ready;
  lock.unlock();
  for (int i = 1; i <= 30; ++i) {
    if (ready & Bit(i)) os_deliver_signal(i);
  }
  return 0;
}

int os_raise(int signal) {
  if (signal < 1 || signal > 30) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  DeliverLowestUnblocked();
  SignalState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.blocked & Bit(signal)) {
      s.pending |= Bit(signal);
      return 0;
    }
  }
  return os_deliver_signal(signal);
}

int os_sigaction(int signal, const os_sigaction_record* new_action, os_sigaction_record* old) {
  if (!ActionChangeAllowed(signal)) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  DeliverIfPendingAndUnblocked(signal);
  SignalState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (old != nullptr) *old = s.slots[signal];
  if (new_action != nullptr) s.slots[signal] = *new_action;
  return 0;
}

os_sighandler_t os_signal(int signal, os_sighandler_t handler) {
  if (!ActionChangeAllowed(signal)) {
    os_set_errno(OS_EINVAL);
    return OS_SIG_ERR;
  }
  DeliverIfPendingAndUnblocked(signal);
  SignalState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  os_sigaction_record previous = s.slots[signal];
  os_sigaction_record next{};
  next.flags = OS_SA_RESETHAND;
  next.handler = handler;
  s.slots[signal] = next;
  if (previous.flags & OS_SA_SIGINFO) return OS_SIG_ERR;
  return previous.handler;
}

int os_sigprocmask(int how, const os_sigset_t* set, os_sigset_t* old) {
  SignalState& s = State();
  os_sigset_t released;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialised) {
      s.initialised = true;
      s.pending = 0;
      s.blocked = 0;
      for (os_sigaction_record& slot : s.slots) {
        slot = os_sigaction_record{};
        slot.handler = OS_SIG_ERR;
      }
    }
    if (old != nullptr) *old = s.blocked;
    if (set == nullptr) return 0;
    os_sigset_t next;
    switch (how) {
      case OS_SIG_BLOCK: next = s.blocked | *set; break;
      case OS_SIG_SETMASK: next = *set; break;
      case OS_SIG_UNBLOCK: next = s.blocked & ~*set; break;
      default: os_set_errno(OS_EINVAL); return -1;
    }
    released = s.blocked & ~next & s.pending;
    s.blocked = next;
    s.pending &= ~released;
  }
  for (int i = 0; i < 32; ++i) {
    if (released & Bit(i)) os_raise(i);
  }
  return 0;
}

int os_sigpending(os_sigset_t* out) {
  if (out == nullptr) {
    os_set_errno(OS_EFAULT);
    return -1;
  }
  SignalState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  *out = s.pending;
  return 0;
}

int os_sigemptyset(os_sigset_t* set) {
  if (set == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  *set = 0;
  return 0;
}

int os_sigfillset(os_sigset_t* set) {
  if (set == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  *set = 0xFFFFFFFFu;
  return 0;
}

int os_sigaddset(os_sigset_t* set, int signal) {
  if (set == nullptr || signal < 0 || signal > 31) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  *set |= Bit(signal);
  return 0;
}

int os_sigdelset(os_sigset_t* set, int signal) {
  if (set == nullptr || signal < 0 || signal > 31) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  *set &= ~Bit(signal);
  return 0;
}

int os_sigismember(const os_sigset_t* set, int signal) {
  if (set == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  if (signal < 0 || signal > 31) return 0;
  return (*set & Bit(signal)) ? 1 : 0;
}

const char* os_signal_name(int signal) {
  if (signal < 0 || signal > 31) return nullptr;
  return kSignalNames[signal];
}

int os_psignal(int signal, const char* prefix) {
  const char* p = prefix != nullptr ? prefix : "";
  const char* name = os_signal_name(signal);
  if (name != nullptr) return std::fprintf(stderr, "%s: %s\n", p, name);
  return std::fprintf(stderr, "%s: signal %d\n", p, signal);
}

int os_pause() {
  os_set_errno(OS_EINTR);
  return -1;
}

void os_mark_pending(int signal) {
  if (signal < 0 || signal > 31) {
    os_set_errno(OS_EINVAL);
    return;
  }
  SignalState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.pending |= Bit(signal);
}

int os_deliver_pending(int signal) {
  SignalState& s = State();
  int target;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (signal <= 0) {
      target = Lowest(s.pending & kRaisable);
    } else if (signal <= 31) {
      target = (s.pending & Bit(signal)) ? signal : -1;
    } else {
      target = -1;
    }
  }
  if (target < 0) return 0;
  return os_deliver_signal(target);
}

void os_exit(int code) {
  std::fflush(nullptr);
  std::_Exit(code & 127);
}
