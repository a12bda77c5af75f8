#include <unistd.h>

#include "platform/system_parts.h"

namespace plat {

// Standard error, written whole (one write unless the system takes it in parts).
void system_parts::WriteDebugLine(std::string_view line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace plat
