// A NativeHandle as the descriptor it holds on this system. For the POSIX
// sources of the platform layer only.
#pragma once

#include "platform/native_handle.h"

namespace plat {

inline int Fd(NativeHandle handle) { return static_cast<int>(handle.value()); }
inline NativeHandle HandleOfFd(int fd) { return NativeHandle(fd < 0 ? NativeHandle::kNone : fd); }

}  // namespace plat
