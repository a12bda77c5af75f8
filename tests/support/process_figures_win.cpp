// The Windows half of process_figures.h: the process memory counters and a thread snapshot.
#include <windows.h>
// After <windows.h>:
#include <psapi.h>
#include <tlhelp32.h>

#include "process_figures.h"

namespace qel_test {

uint64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  int threads = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++threads;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return threads;
}

}  // namespace qel_test
