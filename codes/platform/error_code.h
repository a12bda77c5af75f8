// The Windows error numbers that the framework reports, and their mapping
// from errno.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameTooLong = 206;
inline constexpr uint32_t kErrorDirectory = 267;
inline constexpr uint32_t kErrorSemTimeout = 121;
inline constexpr uint32_t kErrorLockViolation = 33;
inline constexpr uint32_t kErrorTimeout = 1460;

// The Windows number closest to an errno value (kErrorAccessDenied for
// EACCES/EPERM, kErrorPathNotFound for ENOENT/ENOTDIR, ...); 0 for 0, and
// 0x20000000 | err for a value without a Windows equivalent.
uint32_t WindowsErrorFromErrno(int err);

}  // namespace plat
