// The debugger output on Windows: OutputDebugStringW, one message per call.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/debug_output.h"

#include <mutex>
#include <string>

#include "platform/text_encoding.h"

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
  std::u16string line = Utf8ToUtf16(text);
  if (line.empty() || line.back() != u'\n') line.push_back(u'\n');
  OutputDebugStringW(reinterpret_cast<const wchar_t*>(line.c_str()));
}

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  DebugOutputHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

}  // namespace plat
