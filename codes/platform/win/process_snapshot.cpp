// The process walk on Windows: a Toolhelp snapshot gives every process with
// its parent's id, QueryFullProcessImageNameW its executable, and the
// process token the user it runs as.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>

#include "platform/process_snapshot.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/text_encoding.h"
#include "platform/win/user_identity.h"

namespace plat {

namespace {

struct ProcessEntry {
  DWORD pid;
  DWORD parent;
};

// The running processes in ascending id order; false when there is no
// snapshot.
bool Snapshot(std::vector<ProcessEntry>* out) {
  out->clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != 0) out->push_back({entry.th32ProcessID, entry.th32ParentProcessID});
  }
  CloseHandle(snapshot);
  std::sort(out->begin(), out->end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return true;
}

std::string_view FileNameOf(std::string_view path) {
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// The executable's path of `pid` when it runs as `user` and is named
// `exe_name`.
std::optional<std::string> MatchingExecutable(DWORD pid, const std::vector<uint8_t>& user,
                                              std::string_view exe_name, std::vector<wchar_t>& buffer,
                                              size_t max_path) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  DWORD length = static_cast<DWORD>(buffer.size());
  const BOOL have_path = QueryFullProcessImageNameW(process, 0, buffer.data(), &length);
  CloseHandle(process);
  if (!have_path || length == 0) return std::nullopt;
  std::string path =
      Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(length)));
  if (path.size() > max_path || FileNameOf(path) != exe_name) return std::nullopt;
  // The token is checked last: it costs two more opens, and most names differ.
  if (!win::SameSid(win::UserSidOfProcess(pid), user)) return std::nullopt;
  return path;
}

// Room for a path of max_path UTF-8 bytes: never more UTF-16 units than bytes.
std::vector<wchar_t> PathBuffer(size_t max_path) {
  return std::vector<wchar_t>(std::min<size_t>(max_path, 32767) + 1);
}

}  // namespace

std::optional<std::string> FindNearestProcessExecutable(std::string_view exe_name, size_t max_path) {
  std::vector<ProcessEntry> processes;
  if (!Snapshot(&processes)) return std::nullopt;
  const std::vector<uint8_t> me = win::CurrentUserSid();
  if (me.empty()) return std::nullopt;
  std::vector<wchar_t> buffer = PathBuffer(max_path);
  std::map<DWORD, std::string> matches;
  std::map<DWORD, DWORD> parent;
  std::map<DWORD, std::vector<DWORD>> children;
  for (const ProcessEntry& p : processes) {
    if (auto path = MatchingExecutable(p.pid, me, exe_name, buffer, max_path)) matches.emplace(p.pid, std::move(*path));
    parent[p.pid] = p.parent;
    // Windows reuses ids, so a recorded parent id may now name a younger,
    // unrelated process; a process cannot be its own parent either way.
    if (p.parent != 0 && p.parent != p.pid) children[p.parent].push_back(p.pid);  // ascending
  }
  if (matches.empty()) return std::nullopt;

  const DWORD self = GetCurrentProcessId();
  // The calling process and its descendants, one generation after another.
  std::vector<DWORD> generation{self};
  std::set<DWORD> seen{self};
  while (!generation.empty()) {
    for (DWORD pid : generation) {
      auto found = matches.find(pid);
      if (found != matches.end()) return found->second;
    }
    std::vector<DWORD> next;
    for (DWORD pid : generation) {
      auto kids = children.find(pid);
      if (kids == children.end()) continue;
      for (DWORD kid : kids->second) {
        if (seen.insert(kid).second) next.push_back(kid);
      }
    }
    std::sort(next.begin(), next.end());
    generation = std::move(next);
  }
  // Its ancestors, the parent first.
  auto up = parent.find(self);
  for (DWORD pid = up != parent.end() ? up->second : 0; pid != 0 && seen.insert(pid).second;) {
    auto found = matches.find(pid);
    if (found != matches.end()) return found->second;
    up = parent.find(pid);
    pid = up != parent.end() ? up->second : 0;
  }
  // Any other.
  return matches.begin()->second;
}

std::optional<std::string> FindProcessExecutable(std::string_view exe_name, size_t max_path) {
  std::vector<ProcessEntry> processes;
  if (!Snapshot(&processes)) return std::nullopt;
  const std::vector<uint8_t> me = win::CurrentUserSid();
  if (me.empty()) return std::nullopt;
  std::vector<wchar_t> buffer = PathBuffer(max_path);
  for (const ProcessEntry& p : processes) {
    if (auto path = MatchingExecutable(p.pid, me, exe_name, buffer, max_path)) return path;
  }
  return std::nullopt;
}

std::string ParentFolderOf(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return std::string();
  return std::string(path.substr(0, sep));
}

}  // namespace plat
