#include "platform/process_console.h"

namespace plat {

ConsoleOpening OpenProcessConsole() { return ConsoleOpening::kKept; }

}  // namespace plat
