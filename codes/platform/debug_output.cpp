#include "platform/debug_output.h"

#include <mutex>
#include <string>

#include "platform/system_parts.h"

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
  system_parts::WriteDebugLine(line);
}

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  DebugOutputHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

}  // namespace plat
