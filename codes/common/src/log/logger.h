// The process-wide logger: levels, log messages and records, start-up and
// shut-down.
//
// Every log site follows one pattern (the macros below spell it out):
//
//   if (base::ILogger* lg = base::logger::Instance(); lg && lg->IsEnabled(base::kLogNotice))
//     base::log_message(lg, base::kLogNotice, __FILE__, __LINE__, "").format("[x]y {}", v);
//
// The message is handed to the logger when the statement ends. Logging never
// throws to its caller.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "platform/text_encoding.h"

namespace base {

// Level numbers: what callers pass and thresholds hold.
inline constexpr int32_t kLogDebug = 0;
inline constexpr int32_t kLogTrace = 1;
inline constexpr int32_t kLogInfo = 2;
inline constexpr int32_t kLogNotice = 3;
inline constexpr int32_t kLogWarning = 4;
inline constexpr int32_t kLogError = 5;
inline constexpr int32_t kLogFatal = 6;

// One level: its value (0, 50, 100, 200, 500, 600, 1000) and its name.
struct log_level {
  int32_t value;
  const char* name;  // static text: "DEBUG", "TRACE", "INFO", "NOTICE", "WARNING", "ERROR", "FATAL"
};

// The level object of a level number 0 to 6; any other number gives the
// "WARNING" object.
log_level LevelOf(int32_t number);

// A record time: seconds since 1970-01-01 00:00:00 UTC and nanoseconds within
// the second.
struct log_time {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
};

// The time for a record made now: the monotonic clock plus an offset to the
// wall clock taken once per process, so a later change of the system clock
// does not move records.
log_time RecordTimeNow();

// One record, built by the logger from a message.
struct log_record {
  log_time time;
  uint32_t thread_id = 0;
  std::string_view file;  // base name of the source file (after the last '(', '/' or '\')
  int32_t line = 0;
  std::string_view function;
  log_level level{};
  std::string message;
};

class log_message;

// The logger interface. Thread-safe: any thread may call any operation.
class ILogger {
 public:
  virtual ~ILogger() = default;

  // Starts the logger (log folder, memory log, file sink, writer thread) and
  // hands one clean-up of expired log files to the housekeeping runner (the
  // task manager's pool; see SetHousekeepingRunner).
  // name, dir, prefix may be null: null name = no name in the file name;
  // null or empty dir = DefaultLogDir(); null prefix = "lumora" (an empty
  // non-null prefix is used as it is, and fails). crypt: the file is written
  // through the log container with cipher and compression. memlog: the
  // memory log is on. max_total_bytes and keep_hours go to the clean-up;
  // max_total_bytes also limits this run's log file (0: no limit): past it,
  // records are counted and dropped, and the file's end says how many. A
  // memory log whose file cannot be made or reserved (a full disk) stays
  // off, and the logger runs without it.
  // synchronous: each log call writes its record to the file; otherwise the
  // call copies the record into a queue (reused slots: no allocation once
  // warm) and the writer thread writes it, in call order. The queue holds at
  // most 4096 records or 4 MiB of text: past that, records are counted and
  // dropped, and a line "{N} log lines dropped: ..." follows the records the
  // writer takes next (or the last ones, at shut-down). The memory log is
  // written by the log call in either mode.
  // Returns true when the logger runs afterwards; a second Init while it
  // runs changes nothing and returns true. Returns false, with a line on the
  // debugger output, when a folder cannot be created, the prefix is not
  // allowed, or the log file cannot be opened.
  virtual bool Init(bool time_in_name, const char16_t* name, const char16_t* dir, const char16_t* prefix,
                    bool synchronous, bool crypt, bool memlog, uint64_t max_total_bytes, uint32_t keep_hours) = 0;
  // Ends the logger: queued records are written, then the queue's drop line
  // and the file budget's drop line (when records were dropped), then the
  // file gets its shut-down line and its tail. Does nothing when not started. A later Init
  // starts a new file.
  virtual void Shutdown() = 0;
  // Sets the file level (no range check: 7 turns the file off). False when
  // the logger was never started or is shut down.
  virtual bool SetLevel(int32_t level) = 0;
  // Stores the file level through level (when not null); false when there is
  // no logger state (the value is left unchanged).
  virtual bool GetLevel(int32_t* level) = 0;
  // The file level, or 6 when there is no logger state.
  virtual int32_t GetLevel() = 0;
  // True when the logger runs and level reaches the file level or the
  // memory-log level. Costs one atomic load.
  virtual bool IsEnabled(int32_t level) = 0;
  // Routes one message; callers test IsEnabled first. Called by
  // ~log_message.
  virtual void Log(log_message* message) = 0;
  // Writes the memory log to path in time order; false when it is off.
  virtual bool DumpMemLog(const char16_t* path) = 0;
  // Flushes the file sink's stream and the console: what was logged before
  // the call is in the file when it returns. With the writer thread, the
  // calling thread writes what is still queued (waiting for a batch the
  // writer is writing), so it is not for the frame thread.
  virtual void FlushSinks() = 0;
  virtual void FlushMemLog() = 0;
  // Console mode: records at or above the file level go to standard output
  // (no file, no memory log). A process without a console gets one of its own, with
  // standard output reopened on it (plat::OpenProcessConsole: Windows only; a process that
  // has a console or whose standard output goes elsewhere keeps it). True when the logger
  // runs afterwards.
  virtual bool InitConsole(bool synchronous) = 0;
};

namespace log_detail {

template <typename T>
inline constexpr bool kIsWide =
    std::is_same_v<std::decay_t<T>, std::u16string> || std::is_same_v<std::decay_t<T>, std::u16string_view> ||
    std::is_same_v<std::decay_t<T>, const char16_t*> || std::is_same_v<std::decay_t<T>, char16_t*>;

// Wide strings are written as UTF-8; everything else goes to fmt unchanged.
template <typename T>
decltype(auto) Arg(const T& value) {
  if constexpr (kIsWide<T>) {
    if constexpr (std::is_pointer_v<T>) {  // an array (a literal) is never null
      return value ? plat::Utf16ToUtf8(value) : std::string("(null)");
    } else {
      return plat::Utf16ToUtf8(value);
    }
  } else {
    return (value);
  }
}

// The type that Arg makes of an argument of type T: what the format string is
// checked against.
template <typename T>
using ArgType = std::remove_cvref_t<decltype(Arg(std::declval<const T&>()))>;

template <typename... Args>
void FormatInto(fmt::memory_buffer& out, fmt::string_view format, const Args&... args) {
  fmt::vformat_to(fmt::appender(out), format, fmt::make_format_args(args...));
}

}  // namespace log_detail

// One message under construction; lives for one statement on the caller's
// stack and is handed to the logger's Log when it ends.
class log_message {
 public:
  // logger may be null (then nothing is logged). file and function must stay
  // valid for the statement (string literals at every call site).
  log_message(ILogger* logger, int32_t level, const char* file, int32_t line, const char* function)
      : logger_(logger), file_(file ? file : ""), line_(line), function_(function ? function : ""), level_(level) {}
  ~log_message();
  log_message(const log_message&) = delete;
  log_message& operator=(const log_message&) = delete;

  // Appends text formatted with "{}" placeholders (fmt syntax). Wide-string
  // arguments are written as UTF-8. The format text is checked against the
  // arguments when it is compiled, as fmt::format checks it; a text known
  // only at run time goes through fmt::runtime(text). A formatting error at
  // run time keeps the text written before it; the message is still logged.
  template <typename... Args>
  log_message& format(fmt::format_string<log_detail::ArgType<Args>...> format_text, const Args&... args) {
    try {
      log_detail::FormatInto(text_, static_cast<fmt::string_view>(format_text), log_detail::Arg(args)...);
    } catch (...) {
    }
    return *this;
  }

  // Formats with the C library's printf rules into a buffer of size bytes
  // (20480 when size is 0). When the output is not empty, it replaces the
  // text, cut to size - 1 bytes; otherwise the text stays as it was.
  log_message& printf(size_t size, const char* format_text, ...) __attribute__((format(printf, 3, 4)));

  std::string_view text() const { return {text_.data(), text_.size()}; }
  std::string TakeText() { return std::string(text_.data(), text_.size()); }
  const char* file() const { return file_; }
  int32_t line() const { return line_; }
  const char* function() const { return function_; }
  int32_t level() const { return level_; }

 private:
  fmt::memory_buffer text_;
  ILogger* logger_;
  const char* file_;
  int32_t line_;
  const char* function_;
  int32_t level_;
};

// The single logger.
class logger final : public ILogger {
 public:
  // The logger, or null once it has been destroyed at process exit.
  static ILogger* Instance() {
    static logger instance;
    return alive_.load(std::memory_order_relaxed) ? &instance : nullptr;
  }

  bool Init(bool time_in_name, const char16_t* name, const char16_t* dir, const char16_t* prefix, bool synchronous,
            bool crypt, bool memlog, uint64_t max_total_bytes, uint32_t keep_hours) override;
  void Shutdown() override;
  bool SetLevel(int32_t level) override;
  bool GetLevel(int32_t* level) override;
  int32_t GetLevel() override;
  bool IsEnabled(int32_t level) override { return IsEnabledFast(level); }
  // The same test as IsEnabled without the virtual call or Instance();
  // the macros below test it first.
  static bool IsEnabledFast(int32_t level) { return level >= enabled_floor_.load(std::memory_order_relaxed); }
  void Log(log_message* message) override;
  bool DumpMemLog(const char16_t* path) override;
  void FlushSinks() override;
  void FlushMemLog() override;
  bool InitConsole(bool synchronous) override;

  struct InnerData;

 private:
  logger();
  ~logger() override;
  std::shared_ptr<InnerData> State() const;
  void UpdateFloor(const InnerData* data);

  static inline std::atomic<bool> alive_{true};
  // The lowest level that IsEnabled lets through; INT32_MAX when not running.
  static inline std::atomic<int32_t> enabled_floor_{INT32_MAX};
  // Serialises Init, InitConsole, SetLevel and Shutdown against each other.
  // Logging threads take no lock: they load a reference to the state, which
  // keeps it (and its sinks) alive until their call is done.
  std::mutex admin_mutex_;
  std::atomic<std::shared_ptr<InnerData>> data_;
};

// Runs work away from the caller's thread. The task manager, which sits above
// the logger, installs its general pool here when it is part of the program
// (at static initialisation); the logger hands it the clean-up of expired log
// files that Init starts. Without a runner that work runs at once on the
// thread that called Init. Thread-safe; null removes the runner. Returns the
// runner that was installed before (null when none was).
using HousekeepingRunner = void (*)(std::function<void()> work);
HousekeepingRunner SetHousekeepingRunner(HousekeepingRunner runner);

// Tests only: while held, the asynchronous writer takes nothing from its
// queue (shut-down and FlushSinks still write it), so the queue's bound can
// be reached on purpose.
void HoldLogWriterForTesting(bool held);

// The folder of the module that holds the logger, followed by "../log/"
// (normalised). Tries to create it and returns it either way.
std::u16string DefaultLogDir();

// Wide to multibyte and back; code page 65001 is UTF-8 (the only one this
// machine converts; other code pages are treated as UTF-8 too). A null
// pointer gives "(null)".
std::string wide_to_multibyte(const char16_t* text, size_t length, uint32_t code_page);
std::u16string multibyte_to_wide(const char* text, size_t length, uint32_t code_page);

}  // namespace base

// The log-site pattern, "{}" form and printf form.
#define BASE_LOG(level, ...)                                                                                        \
  do {                                                                                                              \
    if (!::base::logger::IsEnabledFast(level)) break;                                                               \
    if (::base::ILogger* base_log_lg_ = ::base::logger::Instance(); base_log_lg_ && base_log_lg_->IsEnabled(level)) \
      ::base::log_message(base_log_lg_, level, __FILE__, __LINE__, "").format(__VA_ARGS__);                         \
  } while (0)
#define BASE_LOG_PRINTF(level, ...)                                                                                 \
  do {                                                                                                              \
    if (!::base::logger::IsEnabledFast(level)) break;                                                               \
    if (::base::ILogger* base_log_lg_ = ::base::logger::Instance(); base_log_lg_ && base_log_lg_->IsEnabled(level)) \
      ::base::log_message(base_log_lg_, level, __FILE__, __LINE__, "").printf(0, __VA_ARGS__);                      \
  } while (0)
#define BASE_LOG_TRACE(...) BASE_LOG(::base::kLogTrace, __VA_ARGS__)
#define BASE_LOG_NOTICE(...) BASE_LOG(::base::kLogNotice, __VA_ARGS__)
#define BASE_LOG_ERROR(...) BASE_LOG(::base::kLogError, __VA_ARGS__)
