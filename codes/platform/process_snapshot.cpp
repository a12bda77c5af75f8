#include "platform/process_snapshot.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/process_info.h"
#include "platform/system_parts.h"

namespace plat {

std::optional<std::string> FindNearestProcessExecutable(std::string_view exe_name, size_t max_path) {
  std::map<uint32_t, std::string> matches;
  std::map<uint32_t, uint32_t> parent;
  std::map<uint32_t, std::vector<uint32_t>> children;
  const bool listed = system_parts::WalkProcesses(exe_name, max_path, true, [&](const system_parts::RunningProcess& p) {
    if (!p.matching_executable.empty()) matches.emplace(p.pid, p.matching_executable);
    parent[p.pid] = p.parent;
    // A process cannot be its own parent (a system that reuses ids may report one whose
    // recorded parent id now names itself).
    if (p.parent != 0 && p.parent != p.pid) children[p.parent].push_back(p.pid);  // ascending
    return false;
  });
  if (!listed || matches.empty()) return std::nullopt;

  const uint32_t self = CurrentProcessId();
  // The calling process and its descendants, one generation after another.
  std::vector<uint32_t> generation{self};
  std::set<uint32_t> seen{self};
  while (!generation.empty()) {
    for (uint32_t pid : generation) {
      auto found = matches.find(pid);
      if (found != matches.end()) return found->second;
    }
    std::vector<uint32_t> next;
    for (uint32_t pid : generation) {
      auto kids = children.find(pid);
      if (kids == children.end()) continue;
      for (uint32_t kid : kids->second) {
        if (seen.insert(kid).second) next.push_back(kid);
      }
    }
    std::sort(next.begin(), next.end());
    generation = std::move(next);
  }
  // Its ancestors, the parent first.
  auto up = parent.find(self);
  for (uint32_t pid = up != parent.end() ? up->second : 0; pid != 0 && seen.insert(pid).second;) {
    auto found = matches.find(pid);
    if (found != matches.end()) return found->second;
    up = parent.find(pid);
    pid = up != parent.end() ? up->second : 0;
  }
  // Any other.
  return matches.begin()->second;
}

std::string ParentFolderOf(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return std::string();
  return std::string(path.substr(0, sep));
}

}  // namespace plat
