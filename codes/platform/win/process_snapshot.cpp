// The process walk on Windows: a Toolhelp snapshot gives every process with
// its parent's id, QueryFullProcessImageNameW its executable, and the
// process token the user it runs as. The nearest-process order is the
// portable process_snapshot.cpp's.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/system_parts.h"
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
std::optional<std::string> MatchingExecutable(DWORD pid, const std::vector<uint8_t>& user, std::string_view exe_name,
                                              std::vector<wchar_t>& buffer, size_t max_path) {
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
std::vector<wchar_t> PathBuffer(size_t max_path) { return std::vector<wchar_t>(std::min<size_t>(max_path, 32767) + 1); }

}  // namespace

bool system_parts::WalkProcesses(std::string_view exe_name, size_t max_path, bool with_parents,
                                 const std::function<bool(const RunningProcess&)>& visit) {
  std::vector<ProcessEntry> processes;
  if (!Snapshot(&processes)) return false;
  const std::vector<uint8_t> me = win::CurrentUserSid();
  if (me.empty()) return false;
  std::vector<wchar_t> buffer = PathBuffer(max_path);
  RunningProcess process;
  for (const ProcessEntry& p : processes) {
    process.pid = p.pid;
    // The snapshot holds every parent's id at no extra cost.
    process.parent = with_parents ? p.parent : 0;
    std::optional<std::string> path = MatchingExecutable(p.pid, me, exe_name, buffer, max_path);
    process.matching_executable = path ? std::move(*path) : std::string();
    if (visit(process)) break;
  }
  return true;
}

}  // namespace plat
