#include "platform/process_snapshot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

std::optional<std::string> FindProcessExecutable(std::string_view exe_name, size_t max_path) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::vector<long> pids;
  while (dirent* entry = readdir(proc)) {
    long pid = 0;
    if (ParsePid(entry->d_name, &pid)) pids.push_back(pid);
  }
  closedir(proc);
  std::sort(pids.begin(), pids.end());

  const uid_t me = getuid();
  std::string link;
  std::vector<char> buffer(max_path + 1);
  for (long pid : pids) {
    std::string dir = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    link = dir + "/exe";
    ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) > max_path) continue;
    std::string_view path(buffer.data(), static_cast<size_t>(n));
    if (FileNameOf(path) == exe_name) return std::string(path);
  }
  return std::nullopt;
}

std::string ParentFolderOf(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return std::string();
  return std::string(path.substr(0, sep));
}

}  // namespace plat
