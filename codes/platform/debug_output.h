// The debugger output: where the logger reports its own start-up failures.
#pragma once

#include <functional>
#include <string_view>

namespace plat {

// Writes text (UTF-8) to the debugger output: standard error, one write per
// call, or the hook when one is set. Thread-safe.
void DebugOutput(std::string_view text);

using DebugOutputHook = std::function<void(std::string_view)>;
// Sends every later DebugOutput text to hook instead of standard error (an
// empty hook restores standard error). Returns the previous hook.
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

}  // namespace plat
