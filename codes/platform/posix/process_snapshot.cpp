#include "platform/process_snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <cstdlib>
#include <vector>

namespace plat {

namespace {

bool ParsePid(const char* text, long* pid) {
  if (*text == '\0') return false;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value <= 0) return false;
  *pid = value;
  return true;
}

std::string_view FileNameOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<long> ProcessIds() {
  std::vector<long> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = readdir(proc)) {
    long pid = 0;
    if (ParsePid(entry->d_name, &pid)) pids.push_back(pid);
  }
  closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The parent's id from /proc/<pid>/stat (the field after the state, which follows the last
// ')' of the command name); 0 when it cannot be read.
long ParentOf(long pid) {
  const std::string name = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(name.c_str(), "re");
  if (file == nullptr) return 0;
  char text[1024];
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  const char* close = std::strrchr(text, ')');
  if (close == nullptr) return 0;
  char state = 0;
  long parent = 0;
  if (std::sscanf(close + 1, " %c %ld", &state, &parent) != 2 || parent < 0) return 0;
  return parent;
}

// The executable's path of `pid` when it belongs to `user` and is named `exe_name`.
std::optional<std::string> MatchingExecutable(long pid, uid_t user, std::string_view exe_name,
                                              std::vector<char>& buffer, size_t max_path) {
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || st.st_uid != user) return std::nullopt;
  const std::string link = dir + "/exe";
  ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) > max_path) return std::nullopt;
  std::string_view path(buffer.data(), static_cast<size_t>(n));
  if (FileNameOf(path) != exe_name) return std::nullopt;
  return std::string(path);
}

}  // namespace

std::optional<std::string> FindNearestProcessExecutable(std::string_view exe_name, size_t max_path) {
  const std::vector<long> pids = ProcessIds();
  const uid_t me = getuid();
  std::vector<char> buffer(max_path + 1);
  std::map<long, std::string> matches;
  std::map<long, long> parent;
  std::map<long, std::vector<long>> children;
  for (long pid : pids) {
    if (auto path = MatchingExecutable(pid, me, exe_name, buffer, max_path)) matches.emplace(pid, std::move(*path));
    const long up = ParentOf(pid);
    parent[pid] = up;
    if (up > 0) children[up].push_back(pid);  // ascending, as `pids` is
  }
  if (matches.empty()) return std::nullopt;

  const long self = static_cast<long>(getpid());
  // The calling process and its descendants, one generation after another.
  std::vector<long> generation{self};
  std::set<long> seen{self};
  while (!generation.empty()) {
    for (long pid : generation) {
      auto found = matches.find(pid);
      if (found != matches.end()) return found->second;
    }
    std::vector<long> next;
    for (long pid : generation) {
      auto kids = children.find(pid);
      if (kids == children.end()) continue;
      for (long kid : kids->second) {
        if (seen.insert(kid).second) next.push_back(kid);
      }
    }
    std::sort(next.begin(), next.end());
    generation = std::move(next);
  }
  // Its ancestors, the parent first.
  for (long pid = ParentOf(self); pid > 0 && seen.insert(pid).second;) {
    auto found = matches.find(pid);
    if (found != matches.end()) return found->second;
    auto up = parent.find(pid);
    pid = up != parent.end() ? up->second : ParentOf(pid);
  }
  // Any other.
  return matches.begin()->second;
}

std::optional<std::string> FindProcessExecutable(std::string_view exe_name, size_t max_path) {
  const uid_t me = getuid();
  std::vector<char> buffer(max_path + 1);
  for (long pid : ProcessIds()) {
    if (auto path = MatchingExecutable(pid, me, exe_name, buffer, max_path)) return path;
  }
  return std::nullopt;
}

}  // namespace plat
