#include "platform/named_mapping.h"

#include <utility>

namespace plat {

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
