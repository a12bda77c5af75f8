#include "platform/debug_output.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace plat {
namespace {
std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
DebugOutputHook& Hook() {
  static DebugOutputHook hook;
  return hook;
}
}  // namespace

void DebugOutput(std::string_view text) {
  std::lock_guard<std::mutex> lock(HookMutex());
  if (Hook()) {
    Hook()(text);
    return;
  }
  std::string line(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  DebugOutputHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

}  // namespace plat
