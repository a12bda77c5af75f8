// What each system's tree (posix/, win/) supplies to the portable sources of
// the platform layer, which add the test replacements and the shared rules
// on top. For codes/platform's own sources only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

class MachineGuidSources;
class NetworkAdapterSource;

namespace system_parts {

// The system's monotonic clock (arbitrary origin) and wall clock (since
// 1970, UTC), in nanoseconds.
int64_t MonotonicNs();
int64_t WallNs();

// The system's StartTimerEvent (timer_events.h), under the test failures.
uint32_t StartTimerEvent(uint32_t delay_ms, uint32_t resolution_ms, bool periodic, void (*callback)(uint32_t));

// Writes one line (with its line end) to the debugger output.
void WriteDebugLine(std::string_view line);

// The system's sources, living as long as the program.
NetworkAdapterSource& NetworkAdapters();
MachineGuidSources& MachineGuid();

// One running process as the process walk sees it.
struct RunningProcess {
  uint32_t pid = 0;
  uint32_t parent = 0;  // 0 when unknown, or when the walk was not asked for parents
  // The executable's full path when the process belongs to the calling user and its
  // executable's file name equals the walk's name (at most the walk's max_path bytes); empty
  // otherwise.
  std::string matching_executable;
};

// Calls visit for each running process in ascending id order until visit returns true.
// with_parents: also read each process's parent id. False when the process list (or the
// calling user's identity) cannot be read.
bool WalkProcesses(std::string_view exe_name, size_t max_path, bool with_parents,
                   const std::function<bool(const RunningProcess&)>& visit);

}  // namespace system_parts
}  // namespace plat
