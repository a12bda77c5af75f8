// Helpers for tests of the pipe endpoint: a private pipe folder per test, a
// slot recorder and a main-thread pump with a deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipe/base_named_pipe.h"
#include "platform/byte_order.h"
#include "platform/process_info.h"
#include "scoped_env.h"
#include "task/task_manager.h"
#include "temp_folder.h"

namespace pipe_test {

// Makes a fresh 0700 folder and points KEMB_PIPE_DIR at it for the test's life. Windows pipe
// names are machine-wide and kept to their user by the pipe's DACL, so there the folder changes
// nothing; the process id in each name keeps test programs apart.
class ScopedPipeDir {
 public:
  ScopedPipeDir() : env_("KEMB_PIPE_DIR", dir_.path().string()) {}
  std::string path() const { return dir_.path().string(); }

 private:
  qel_test::TempFolder dir_{"kemb-pipe-test"};
  qel_test::ScopedEnv env_;
};

// Runs the main-thread pump until `done` holds or `ms` milliseconds passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Async_task_mgr::ProcessMainThreadTasks();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Records every signal of one endpoint, in order.
struct Recorder {
  std::vector<int> connected;
  std::vector<int> broken;
  std::vector<std::string> data;
  std::shared_ptr<base::BaseNamedPipe> last_sender;
  std::function<void(const std::string&)> on_data;

  void OnConnected(std::shared_ptr<base::BaseNamedPipe> pipe, int code) {
    last_sender = pipe;
    connected.push_back(code);
  }
  void OnData(std::shared_ptr<base::BaseNamedPipe> pipe, const std::string& bytes) {
    last_sender = pipe;
    data.push_back(bytes);
    if (on_data) on_data(bytes);
  }
  void OnBroken(std::shared_ptr<base::BaseNamedPipe> pipe, int code) {
    last_sender = pipe;
    broken.push_back(code);
  }

  void Attach(const std::shared_ptr<base::BaseNamedPipe>& pipe) {
    pipe->ConnectedSignal().connect(&Recorder::OnConnected, this);
    pipe->DataSignal().connect(&Recorder::OnData, this);
    pipe->BrokenSignal().connect(&Recorder::OnBroken, this);
  }
};

// A pipe name unique within the process.
inline std::u16string UniqueName(const char* tag) {
  static int counter = 0;
  std::string s = std::string(tag) + "_" + std::to_string(plat::CurrentProcessId()) + "_" + std::to_string(++counter);
  return std::u16string(s.begin(), s.end());
}

inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  plat::StoreLe32(s.data(), v);
  return s;
}

inline std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return s;
}

}  // namespace pipe_test
