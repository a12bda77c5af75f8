#include "util/shared_memory.h"

#include <algorithm>

#include "platform/error_code.h"
#include "platform/named_mapping.h"
#include "platform/text_encoding.h"

namespace ulbo_dvq::common {

namespace {
// The system's allocation granularity, which view offsets are rounded down to.
constexpr uint32_t kAllocationGranularity = 65536;
}  // namespace

SharedMemory::SharedMemory() : granularity_(kAllocationGranularity) {}

SharedMemory::~SharedMemory() { Close(); }

uint32_t SharedMemory::Create(const std::u16string& name, bool open_existing, uint32_t size) {
  if (mapping_) return plat::kErrorAlreadyExists;
  name_ = name;
  size_ = size;
  auto mapping = std::make_unique<plat::NamedMapping>();
  const std::string narrow = plat::Utf16ToUtf8(name);
  const uint32_t result = open_existing ? mapping->OpenExisting(narrow, 0) : mapping->CreateOrOpen(narrow, size);
  if (result != 0) {
    size_ = 0;
    return result;
  }
  mapping_ = std::move(mapping);
  return 0;
}

bool SharedMemory::IsValid() const { return mapping_ != nullptr; }

uint8_t* SharedMemory::MapView(uint32_t offset, uint32_t length) {
  if (!mapping_ || !mapping_->is_open()) return nullptr;
  const uint32_t start = offset - offset % granularity_;
  const uint64_t span = static_cast<uint64_t>(length) + (offset - start);
  // A view of the whole object when length is 0, as the system maps it.
  const uint64_t end = length == 0 ? mapping_->size() : start + span;
  if (start >= mapping_->size() || end > mapping_->size()) return nullptr;
  auto* base = static_cast<uint8_t*>(mapping_->view());
  uint8_t* address = base + offset;
  views_.push_back(View{address, base + start, static_cast<size_t>(end - start)});
  return address;
}

void SharedMemory::UnmapView(const void* address) {
  auto it = std::find_if(views_.begin(), views_.end(), [&](const View& v) { return v.address == address; });
  if (it != views_.end()) views_.erase(it);
}

bool SharedMemory::ViewRange(const void* address, const void** start, size_t* length) const {
  for (const View& v : views_) {
    if (v.address != address) continue;
    if (start != nullptr) *start = v.start;
    if (length != nullptr) *length = v.length;
    return true;
  }
  return false;
}

bool SharedMemory::Close() {
  views_.clear();
  if (mapping_) mapping_->Close();
  mapping_.reset();
  size_ = 0;
  return true;
}

}  // namespace ulbo_dvq::common
