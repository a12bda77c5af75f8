// The framework's application object for a stand-alone program with its own frame loop
// (single-instance rule, message pump, fixed-interval frames, orderly exit with a grace
// period), and the free functions for the module path, the machine id text and session ids.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/version_number.h"
#include "waitable/event_mgr.h"

namespace ulbo_dvq::common {

// The full path (UTF-8) of the module that holds this code (in the plugin: qel_helper.so);
// empty when it cannot be found.
std::string GetCurrentModulePath();
// The machine id text of the telemetry side, unchanged.
std::string GetMacText();
// The machine GUID as 32 lower-case hexadecimal digits ("ff" when it cannot be read), as
// GetMachineGuidText gives it.
std::string GetGuidText();
// Starts the machine GUID's computation on the task manager's pool; the text goes to the
// telemetry object (InitMachineGuidAsync).
void InitGuidAsync();
// A new session id: a new GUID as "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X" (36
// characters, third group in lower case). False, with `out` empty, when no GUID can be made.
bool MakeSessionId(std::string& out);

class Exception_more_one_instance : public std::exception {
 public:
  const char* what() const noexcept override { return "Exception_more_one_instance"; }
};

// Base of a program with its own frame loop. One per process; construct, then call process()
// on the thread that owns the loop.
class Application {
 public:
  // `frame_loop` false makes process() run one frame only. `interval_ms` is the frame
  // interval. `reserved` is stored and never read. With `single_instance`, a second process
  // (or object) using the same `mutex_name` makes the constructor throw
  // Exception_more_one_instance; an empty name stands for the current directory.
  // Throws std::filesystem::filesystem_error when the current directory cannot be read.
  Application(int argc, char** argv, bool frame_loop, uint32_t interval_ms, uint32_t reserved, bool single_instance,
              const std::string& mutex_name);
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The version of the process's executable (all 0 when it cannot be read).
  virtual VersionNumber version();
  // One frame. Supplied by the derived class.
  virtual void UpdateFrame() = 0;
  // Called once when the frame loop has ended.
  virtual void OnQuit() {}
  // Called by exit_app before the exit is flagged.
  virtual void OnExitRequest() {}

  // The frame loop: pumps messages, runs UpdateFrame every interval (skipping ahead instead
  // of bursting when more than six intervals behind), and ends 2000 ms after exit_app.
  void process();
  // Requests the exit (first call only: logs, OnExitRequest, notes the time).
  void exit_app(uint32_t code);

  // One round of the process's message queue: runs queued messages for at most 500 ms; a
  // quit message calls exit_app(0) on the registered application instead of running.
  // Records the profiler stamps "sys_begin" and "sys_end" around the round.
  static void ProcessMessages();
  // The message queue of this process (stand-in for the window message queue).
  static void PostAppMessage(std::function<void()> message);
  static void PostQuitMessage();

  // Changes the process's current directory and keeps it. False (with an ERROR line) when
  // the directory cannot be set.
  bool SetAppPath(const std::u16string& path);
  bool SetAppPath(const std::string& utf8_path);
  std::u16string GetAppPath() const;
  static std::filesystem::path GetExePath();
  static std::string GetExePathUtf8();
  // `relative` joined onto the executable's folder.
  static std::string JoinExeFolder(const std::string& relative);
  static std::u16string JoinExeFolder(const std::u16string& relative);

  // Adds a frame-timer handler under `id`; false (keeping the first) when the id is taken.
  // The constructor enters the frame timer's handler (UpdateFrame) under the timer's id.
  static bool RegisterHandler(uint32_t id, std::function<void()> handler);

  // The application's events and timers; among them the frame timer.
  Event_mgr& events();
  // The id in events() of the periodic frame timer (it signals at once, then every frame
  // interval); 0 when the timer could not be made or started.
  uint32_t frame_timer_id() const;

  // The registered application, or null.
  static Application* Instance();

  const std::vector<std::string>& arguments() const;
  const std::string& session_id() const;
  bool exit_requested() const;
  uint32_t will_count() const;

  // Replaces the 5 ms idle sleep of the frame loop (tests on a fake clock); empty restores it.
  static void SetIdleSleepForTesting(std::function<void(uint32_t)> sleep);
  // Runs the registered application's handler of `id`; false when there is none.
  static bool RunHandlerForTesting(uint32_t id);

 private:
  struct Record;
  std::shared_ptr<Record> record_;
};

}  // namespace ulbo_dvq::common
