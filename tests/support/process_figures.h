#pragma once
// Figures of the calling process, for tests that bound what a long session costs: the memory it
// holds resident and the number of its threads. One source per system.
// THREADS: any thread; each call reads the system's figures anew.

#include <cstdint>

namespace qel_test {

// The bytes of this process's memory resident in RAM. POSIX: the resident pages of
// /proc/self/statm; Windows: the working set (GetProcessMemoryInfo). 0 when it cannot be read.
uint64_t ResidentBytes();

// The threads of this process. POSIX: "Threads:" of /proc/self/status; Windows: the entries
// of this process in a thread snapshot (CreateToolhelp32Snapshot). 0 when it cannot be read.
int ThreadCount();

}  // namespace qel_test
