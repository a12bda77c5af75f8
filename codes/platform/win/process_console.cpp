// AllocConsole fails when the process is attached to a console already; standard output is
// then left alone (it may also be a pipe or a file that the process's parent set up).
#include <windows.h>

#include "platform/process_console.h"

#include <cstdio>

#include "platform/debug_output.h"

namespace plat {

ConsoleOpening OpenProcessConsole() {
  if (!AllocConsole()) return ConsoleOpening::kKept;
  std::fflush(stdout);
  if (std::freopen("CONOUT$", "w", stdout) != nullptr) return ConsoleOpening::kCreated;
  // The C runtime reopens only a stream it once opened; a process started without standard
  // handles may not have one. Its writes to standard output then go nowhere.
  DebugOutput("console mode: standard output cannot be reopened on the new console");
  return ConsoleOpening::kUnreachable;
}

}  // namespace plat
