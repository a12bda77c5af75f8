#include "profiler/stamp_profiler.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/clock.h"
#include "platform/file_access.h"

namespace {

struct Entry {
  char label[80];
  uint64_t counter;
};
static_assert(sizeof(Entry) == 88);
static_assert(kStampCapacity == 119156);

// The counter is the monotonic clock in nanoseconds, the same on every processor, so the
// reading needs no pinning to one processor.
constexpr uint64_t kFrequency = 1000000000;

std::mutex g_lock;
bool g_enabled = false;
std::unique_ptr<Entry[]> g_entries;
size_t g_count = 0;

void DumpLocked() {
  std::FILE* file = plat::OpenFileStream("stamp_record.log", "w");
  if (file == nullptr) return;
  const uint64_t first = g_count > 0 ? g_entries[0].counter : 0;
  for (size_t i = 0; i < g_count; ++i) {
    const double ms = static_cast<double>(g_entries[i].counter - first) * 1000.0 / static_cast<double>(kFrequency);
    std::fprintf(file, "%80s\t%12.3f\n", g_entries[i].label, ms);
  }
  std::fclose(file);
}

}  // namespace

bool stamp_init() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_enabled) return true;
  g_entries.reset(new (std::nothrow) Entry[kStampCapacity]);
  if (!g_entries) return false;
  g_count = 0;
  g_enabled = true;
  return true;
}

void stamp_record(const char* label) {
  if (label == nullptr) return;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_enabled || g_count >= kStampCapacity) return;
  Entry& entry = g_entries[g_count++];
  std::strncpy(entry.label, label, sizeof entry.label - 1);
  entry.label[sizeof entry.label - 1] = '\0';
  entry.counter = static_cast<uint64_t>(plat::MonotonicNs());
}

void stamp_dump() {
  std::lock_guard<std::mutex> hold(g_lock);
  DumpLocked();
}

void stamp_stop() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_enabled) return;
  DumpLocked();
  g_entries.reset();
  g_count = 0;
  g_enabled = false;
}
