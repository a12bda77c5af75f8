// SharedMemory: one named shared-memory mapping (the system's page-file mapping) and the
// views mapped from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat {
class NamedMapping;
}

namespace ulbo_dvq::common {

// Not thread-safe: one owner uses it.
class SharedMemory {
 public:
  // Empty: no mapping, size 0, no views; reads the allocation granularity.
  SharedMemory();
  // Close().
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // With `open_existing`, opens the mapping called `name` that another holder created, for
  // reading and writing; otherwise creates it with `size` bytes (or opens it when it exists
  // already). Returns 0 when a mapping is held afterwards, 183 when this object already held
  // one (kept as it was), else the system's error number (2 when no mapping of that name
  // exists) with the size reset to 0.
  uint32_t Create(const std::u16string& name, bool open_existing, uint32_t size);
  bool IsValid() const;
  // Maps `length` bytes from `offset`: the view starts at the offset rounded down to the
  // allocation granularity. Returns the address of `offset` inside it, or null (nothing
  // recorded) when the range cannot be mapped.
  uint8_t* MapView(uint32_t offset, uint32_t length);
  // Unmaps the view that MapView returned `address` for; an unknown address is ignored.
  void UnmapView(const void* address);
  // Unmaps every view and closes the mapping. Returns true.
  bool Close();

  uint32_t granularity() const { return granularity_; }
  uint32_t size() const { return size_; }
  const std::u16string& name() const { return name_; }
  size_t view_count() const { return views_.size(); }
  // The mapped range recorded for an address that MapView returned; false for any other.
  bool ViewRange(const void* address, const void** start, size_t* length) const;

 private:
  struct View {
    uint8_t* address;  // what the caller got
    void* start;       // start of the mapped range
    size_t length;
  };

  std::u16string name_;
  std::unique_ptr<plat::NamedMapping> mapping_;
  uint32_t granularity_ = 0;
  uint32_t size_ = 0;
  std::vector<View> views_;
};

}  // namespace ulbo_dvq::common
