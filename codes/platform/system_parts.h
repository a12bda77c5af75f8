// What each system's tree (posix/, win/) supplies to the portable sources of
// the platform layer, which add the test replacements and the shared rules
// on top. For codes/platform's own sources only.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

class MachineGuidSources;
class NetworkAdapterSource;

namespace system_parts {

// The system's monotonic clock (arbitrary origin) and wall clock (since
// 1970, UTC), in nanoseconds.
int64_t MonotonicNs();
int64_t WallNs();

// Writes one line (with its line end) to the debugger output.
void WriteDebugLine(std::string_view line);

// The system's sources, living as long as the program.
NetworkAdapterSource& NetworkAdapters();
MachineGuidSources& MachineGuid();

}  // namespace system_parts
}  // namespace plat
