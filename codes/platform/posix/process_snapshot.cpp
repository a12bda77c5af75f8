#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/system_parts.h"

namespace plat {

namespace {

bool ParsePid(const char* text, long* pid) {
  if (*text == '\0') return false;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value <= 0 || value > static_cast<long>(UINT32_MAX)) return false;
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
  if (std::sscanf(close + 1, " %c %ld", &state, &parent) != 2 || parent < 0 || parent > static_cast<long>(UINT32_MAX)) {
    return 0;
  }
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

// The processes are the numbered entries of /proc; a process belongs to the user that owns
// its entry, and its executable is what its "exe" link names.
bool system_parts::WalkProcesses(std::string_view exe_name, size_t max_path, bool with_parents,
                                 const std::function<bool(const RunningProcess&)>& visit) {
  const uid_t me = getuid();
  std::vector<char> buffer(max_path + 1);
  RunningProcess process;
  for (long pid : ProcessIds()) {
    process.pid = static_cast<uint32_t>(pid);
    process.parent = with_parents ? static_cast<uint32_t>(ParentOf(pid)) : 0;
    std::optional<std::string> path = MatchingExecutable(pid, me, exe_name, buffer, max_path);
    process.matching_executable = path ? std::move(*path) : std::string();
    if (visit(process)) break;
  }
  return true;
}

}  // namespace plat
