#include "util/app.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "log/logger.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/folder.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"
#include "profiler/stamp_profiler.h"
#include "qos/machine_guid.h"
#include "qos/machine_id.h"
#include "util/utility.h"

namespace ulbo_dvq::common {

std::string GetCurrentModulePath() { return plat::Utf16ToUtf8(plat::OwnModulePath()); }

std::string GetMacText() { return adapt_for_imports::qos::get_machine_id(); }

std::string GetGuidText() { return ::GetMachineGuidText(); }

void InitGuidAsync() { ::InitMachineGuidAsync(); }

bool MakeSessionId(std::string& out) {
  out.clear();
  Guid g;
  if (!CreateGuid(g)) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  out = text;
  return true;
}

struct Application::Record {
  bool frame_loop = true;
  bool do_exit_ = false;
  bool quit = false;
  uint32_t current_interval = 0;
  uint32_t configured_interval = 0;
  uint32_t will_count_ = 0;
  uint32_t last_tick = 0;
  uint32_t next_due = 0;
  uint32_t reserved = 0;
  std::vector<std::string> arguments;
  std::filesystem::path start_folder;
  std::filesystem::path exe_path;
  std::string session_id;
  plat::FileLock instance_lock;  // stands in for the named mutex
  bool owns_instance = false;
  std::map<uint32_t, std::function<void()>> handlers;  // guarded by g_app_lock
  Event_mgr events;
  uint32_t frame_timer_id = 0;
  std::u16string app_path;
};

namespace {

std::mutex g_app_lock;
Application* g_app = nullptr;
std::shared_ptr<void> g_record;  // keeps the registered application's record

struct MessageQueue {
  std::mutex lock;
  std::deque<std::function<void()>> messages;  // an empty function is the quit message
} g_queue;

std::mutex g_sleep_lock;
std::function<void(uint32_t)> g_sleep;

void IdleSleep(uint32_t ms) {
  std::function<void(uint32_t)> sleep;
  {
    std::lock_guard<std::mutex> hold(g_sleep_lock);
    sleep = g_sleep;
  }
  if (sleep) sleep(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Signed distance of two tick counts, so that the comparison survives the 49-day wrap.
int32_t TickDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

std::string InstanceLockPath(const std::string& name) {
  std::string safe;
  for (char c : name) safe.push_back((c == '/' || c == '\\' || c == ':') ? '_' : c);
  return plat::FilePathToUtf8(plat::TempFolder() / plat::FilePathFromUtf8("qel-instance-" + safe + ".lock"));
}

}  // namespace

Application::Application(int argc, char** argv, bool frame_loop, uint32_t interval_ms, uint32_t reserved,
                         bool single_instance, const std::string& mutex_name)
    : record_(std::make_shared<Record>()) {
  Record& r = *record_;
  r.start_folder = std::filesystem::current_path();  // throws when it cannot be read
  std::string name = mutex_name.empty() ? plat::FilePathToUtf8(r.start_folder) : mutex_name;
  r.frame_loop = frame_loop;
  r.current_interval = interval_ms;
  r.configured_interval = interval_ms;
  r.reserved = reserved;
  for (int i = 0; i < argc && argv != nullptr; ++i) r.arguments.emplace_back(argv[i] ? argv[i] : "");
  r.exe_path = GetExePath();
  MakeSessionId(r.session_id);
  if (single_instance) {
    const std::string path = InstanceLockPath(name);
    { std::ofstream touch(plat::FilePathFromUtf8(path), std::ios::app); }
    if (!r.instance_lock.TryLock(path)) throw Exception_more_one_instance();
    r.owns_instance = true;
  }
  std::lock_guard<std::mutex> hold(g_app_lock);
  g_app = this;
  g_record = record_;
  // Nothing waits on the frame timer yet; its handler is only entered. A failure leaves the
  // map without it and is not reported.
  uint32_t timer = 0;
  if (r.events.CreateWaitableTimer(timer) && r.events.SetTimer(timer, r.current_interval)) {
    r.frame_timer_id = timer;
    r.handlers.emplace(timer, [this] { UpdateFrame(); });
  }
}

Application::~Application() {
  std::lock_guard<std::mutex> hold(g_app_lock);
  if (g_app == this) {
    g_app = nullptr;
    g_record.reset();
  }
}

VersionNumber Application::version() {
  VersionNumber v;
  GetFileVersion(GetExePathUtf8(), v);
  return v;
}

void Application::process() {
  Record& r = *record_;
  if (!r.frame_loop) {
    UpdateFrame();
    OnQuit();
    return;
  }
  r.last_tick = plat::TickCount();
  while (!r.quit) {
    ProcessMessages();
    const uint32_t now = plat::TickCount();
    r.last_tick = now;
    if (r.next_due == 0) r.next_due = now;
    if (r.do_exit_ && now - r.will_count_ > 2000) {
      BASE_LOG_PRINTF(base::kLogTrace, "[app][Application::process]do_exit_, count:%d, will_count_:%d",
                      static_cast<int>(now), static_cast<int>(r.will_count_));
      r.quit = true;
    }
    const uint32_t interval = r.current_interval;
    if (TickDiff(now, r.next_due + interval) > 0) {
      r.next_due = TickDiff(now, r.next_due + 6 * interval) > 0 ? now : r.next_due + interval;
      r.current_interval = r.configured_interval;
      UpdateFrame();
      r.last_tick = plat::TickCount();
    } else {
      IdleSleep(5);
    }
  }
  OnQuit();
}

void Application::exit_app(uint32_t code) {
  Record& r = *record_;
  if (r.do_exit_) return;
  BASE_LOG_NOTICE("[lumora_quit][step1]exit_app:{}.", code);
  OnExitRequest();
  r.do_exit_ = true;
  r.will_count_ = plat::TickCount();
}

void Application::ProcessMessages() {
  stamp_record("sys_begin");
  const uint32_t start = plat::TickCount();
  for (;;) {
    std::function<void()> message;
    bool quit = false;
    {
      std::lock_guard<std::mutex> hold(g_queue.lock);
      if (g_queue.messages.empty()) break;
      message = std::move(g_queue.messages.front());
      g_queue.messages.pop_front();
      quit = !message;
    }
    if (quit) {
      if (Application* app = Instance()) app->exit_app(0);
    } else {
      try {
        message();
      } catch (...) {
        BASE_LOG_ERROR("[app]ProcessMessages, a message threw");
      }
    }
    if (plat::TickCount() - start > 500) break;
  }
  stamp_record("sys_end");
}

void Application::PostAppMessage(std::function<void()> message) {
  if (!message) return;
  std::lock_guard<std::mutex> hold(g_queue.lock);
  g_queue.messages.push_back(std::move(message));
}

void Application::PostQuitMessage() {
  std::lock_guard<std::mutex> hold(g_queue.lock);
  g_queue.messages.emplace_back();
}

bool Application::SetAppPath(const std::u16string& path) {
  std::error_code error;
  std::filesystem::current_path(plat::FilePathFromUtf8(plat::Utf16ToUtf8(path)), error);
  if (error) {
    BASE_LOG_PRINTF(base::kLogError, "cannot set app path, %s", error.message().c_str());
    return false;
  }
  record_->app_path = path;
  return true;
}

bool Application::SetAppPath(const std::string& utf8_path) { return SetAppPath(plat::Utf8ToUtf16(utf8_path)); }

std::u16string Application::GetAppPath() const { return record_->app_path; }

std::filesystem::path Application::GetExePath() { return plat::ExecutablePath(); }

std::string Application::GetExePathUtf8() { return plat::FilePathToUtf8(GetExePath()); }

std::string Application::JoinExeFolder(const std::string& relative) {
  return plat::FilePathToUtf8(GetExePath().parent_path() / plat::FilePathFromUtf8(relative));
}

std::u16string Application::JoinExeFolder(const std::u16string& relative) {
  return plat::Utf8ToUtf16(JoinExeFolder(plat::Utf16ToUtf8(relative)));
}

bool Application::RegisterHandler(uint32_t id, std::function<void()> handler) {
  std::lock_guard<std::mutex> hold(g_app_lock);
  if (g_app == nullptr) return false;
  return g_app->record_->handlers.emplace(id, std::move(handler)).second;
}

Event_mgr& Application::events() { return record_->events; }

uint32_t Application::frame_timer_id() const { return record_->frame_timer_id; }

Application* Application::Instance() {
  std::lock_guard<std::mutex> hold(g_app_lock);
  return g_app;
}

const std::vector<std::string>& Application::arguments() const { return record_->arguments; }
const std::string& Application::session_id() const { return record_->session_id; }
bool Application::exit_requested() const { return record_->do_exit_; }
uint32_t Application::will_count() const { return record_->will_count_; }

void Application::SetIdleSleepForTesting(std::function<void(uint32_t)> sleep) {
  std::lock_guard<std::mutex> hold(g_sleep_lock);
  g_sleep = std::move(sleep);
}

bool Application::RunHandlerForTesting(uint32_t id) {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> hold(g_app_lock);
    if (g_app == nullptr) return false;
    auto it = g_app->record_->handlers.find(id);
    if (it == g_app->record_->handlers.end()) return false;
    handler = it->second;
  }
  handler();
  return true;
}

}  // namespace ulbo_dvq::common
