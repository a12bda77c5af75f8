// The system object that a platform class owns (a descriptor on POSIX, a
// HANDLE on Windows), held as an opaque number so that no header of the layer
// names a system type. Only the system's own sources (posix/, win/) read it.
#pragma once

#include <cstdint>

namespace plat {

// A plain value: copying it copies the number, not the object; the class
// that holds it says who closes it.
class NativeHandle {
 public:
  static constexpr intptr_t kNone = -1;

  constexpr NativeHandle() = default;
  constexpr explicit NativeHandle(intptr_t value) : value_(value) {}

  // True unless the handle holds no object.
  constexpr bool valid() const { return value_ != kNone; }
  constexpr intptr_t value() const { return value_; }
  // Gives up the number, leaving the handle empty.
  constexpr intptr_t release() {
    const intptr_t value = value_;
    value_ = kNone;
    return value;
  }

 private:
  intptr_t value_ = kNone;
};

}  // namespace plat
