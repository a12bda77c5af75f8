// Emulated POSIX signals of the base library's operating-system layer.
//
// Everything happens inside the process: signals 1..30 with actions
// (default, ignore, a handler with one or three arguments), a blocked set, a
// pending set and a table of names. The process's real signal dispositions
// are never touched. Sources are the interval timers (os_time.h), the C
// library's signals forwarded by the layer's start-up, and signalling the own
// process.
//
// Failures return -1 and leave an error number in os_errno() (os_errno.h).
//
// Thread safety: the table and both sets are guarded by one lock of the
// layer. Handlers run on the thread that raises the signal (for the timers,
// the timer thread), never under that lock, so a handler may raise signals
// and change actions.
#pragma once

#include <cstdint>

// Bit n for signal n (0..31).
using os_sigset_t = uint32_t;

// The information record handed to three-argument handlers.
struct os_siginfo {
  int32_t si_signo;
  int32_t si_code;  // always 0
  uint8_t reserved[120];
};

using os_sighandler_t = void (*)(int);
using os_sigaction_handler_t = void (*)(int, os_siginfo*, void*);

// Special handler values.
inline os_sighandler_t const OS_SIG_DFL = nullptr;
inline os_sighandler_t const OS_SIG_IGN = reinterpret_cast<os_sighandler_t>(1);
// "Not set" as a handler; also the error result of os_signal.
inline os_sighandler_t const OS_SIG_ERR = reinterpret_cast<os_sighandler_t>(-1);

// Flags of os_sigaction_record.
inline constexpr uint32_t OS_SA_RESETHAND = 0x80000000u;  // default after one delivery
inline constexpr uint32_t OS_SA_SIGINFO = 4;              // three-argument handler

struct os_sigaction_record {
  uint32_t flags;
  union {
    os_sighandler_t handler;              // OS_SIG_DFL, OS_SIG_IGN, OS_SIG_ERR or a function
    os_sigaction_handler_t info_handler;  // with OS_SA_SIGINFO
  };
  os_sigset_t mask;  // the blocked set while the handler runs
  int32_t reserved;
};

// Hows of os_sigprocmask.
inline constexpr int OS_SIG_BLOCK = 1;
inline constexpr int OS_SIG_SETMASK = 2;
inline constexpr int OS_SIG_UNBLOCK = 3;

// Signals with a meaning for the layer.
inline constexpr int OS_SIGINT = 2;
inline constexpr int OS_SIGKILL = 9;
inline constexpr int OS_SIGUSR1 = 10;
inline constexpr int OS_SIGALRM = 14;
inline constexpr int OS_SIGSTOP = 19;
inline constexpr int OS_SIGVTALRM = 26;
inline constexpr int OS_SIGPROF = 27;
inline constexpr int OS_NSIG = 31;  // table slots: signals 0..30

// Raises `signal` (1..30; else OS_EINVAL). The lowest pending signal that is
// not blocked is delivered first. A blocked signal becomes pending (0);
// another is delivered at once (os_deliver_signal's result). With the
// default action the process ends with exit code `signal`.
int os_raise(int signal);

// Signals 1..30 except 9 and 19 (else OS_EINVAL). A pending, unblocked
// `signal` is first delivered with its old action. *old (when given)
// receives the slot, then the slot takes *new_action (when given).
int os_sigaction(int signal, const os_sigaction_record* new_action, os_sigaction_record* old);

// The same checks and pending delivery as os_sigaction; the slot becomes
// {OS_SA_RESETHAND, handler, mask 0}. Returns the previous handler, or
// OS_SIG_ERR on failure and when the previous action had three arguments.
os_sighandler_t os_signal(int signal, os_sighandler_t handler);

// The first call initialises: both sets emptied and every slot's handler set
// to "not set" (OS_SIG_ERR). *old (when given) receives the blocked set; then,
// with a set: OS_SIG_BLOCK adds it, OS_SIG_SETMASK replaces the blocked set,
// OS_SIG_UNBLOCK removes it (another how: OS_EINVAL). Every signal that
// leaves the blocked set while pending is delivered before the call returns.
int os_sigprocmask(int how, const os_sigset_t* set, os_sigset_t* old);

// The pending set into *out; a missing out gives OS_EFAULT.
int os_sigpending(os_sigset_t* out);

// Signal-set helpers; a missing set (and, for add and delete, a signal
// outside 0..31) gives OS_EINVAL.
int os_sigemptyset(os_sigset_t* set);
int os_sigfillset(os_sigset_t* set);
int os_sigaddset(os_sigset_t* set, int signal);
int os_sigdelset(os_sigset_t* set, int signal);
// 1 member, 0 not (also for a signal outside 0..31); a missing set: -1.
int os_sigismember(const os_sigset_t* set, int signal);

// The name of a signal 0..31 ("Alarm clock"), or none.
const char* os_signal_name(int signal);
// Writes "prefix: name\n" (or "prefix: signal N\n" outside 0..31) to the
// error stream; returns the count of characters written.
int os_psignal(int signal, const char* prefix);

// Sets OS_EINTR and returns -1 at once.
int os_pause();

// Adds a signal 0..31 to the pending set (else OS_EINVAL). Usable as a
// handler.
void os_mark_pending(int signal);

// signal <= 0: delivers the lowest pending signal of 1..30, if any;
// 1..31: delivers that signal when it is pending; else does nothing.
// Returns the delivery's result, or 0 when nothing was delivered.
int os_deliver_pending(int signal);

// Removes `signal` from the pending set and carries out its action: ignore
// gives 0; "not set" gives -1 with OS_EINVAL; default ends the process with
// exit code (signal & 127); a handler runs with the slot's mask as the
// blocked set (the caller's blocked set is restored afterwards, and signals
// that the mask held back while the handler ran are delivered then), after
// the slot is reset to default when
// OS_SA_RESETHAND is set; 0. A signal outside 1..30 gives -1 with OS_EINVAL.
int os_deliver_signal(int signal);

// Ends the process at once with exit code (code & 127), after flushing the
// C streams.
[[noreturn]] void os_exit(int code);
