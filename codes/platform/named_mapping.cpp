#include "platform/named_mapping.h"

#include <utility>

namespace plat {

// One rule for both systems: POSIX takes no '/' in a shared-memory object's name, and Windows
// is held to the same, so a name works alike on both.
bool NamedMapping::ValidName(std::string_view name) {
  return !name.empty() && name.size() < 250 && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

NamedMapping::~NamedMapping() { Close(); }

NamedMapping::NamedMapping(NamedMapping&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      created_(std::exchange(other.created_, false)),
      name_(std::move(other.name_)),
      section_(other.section_.release()) {
  other.name_.clear();
}

NamedMapping& NamedMapping::operator=(NamedMapping&& other) noexcept {
  if (this != &other) {
    Close();
    view_ = std::exchange(other.view_, nullptr);
    size_ = std::exchange(other.size_, 0);
    created_ = std::exchange(other.created_, false);
    name_ = std::move(other.name_);
    other.name_.clear();
    section_ = NativeHandle(other.section_.release());
  }
  return *this;
}

}  // namespace plat
