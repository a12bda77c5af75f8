// The Windows error numbers that the platform layer reports, and the two
// mappings from errno, one per kind of call: Windows itself answers "already
// exists" with 183 from folder and named-object calls and with 80 from file
// handle calls.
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

// The number a folder, named-object or other non-file call reports for an
// errno value: kErrorFileNotFound for ENOENT, kErrorPathNotFound for ENOTDIR,
// kErrorAccessDenied for EACCES/EPERM/EROFS, kErrorAlreadyExists (183) for
// EEXIST, kErrorTimeout for ETIMEDOUT, ...; 0 for 0, and 0x20000000 | err for
// a value without a Windows equivalent.
uint32_t WindowsErrorFromErrno(int err);

// The number a file handle call (open, read, write, seek, lock, copy,
// delete; LastFileError) reports for an errno value: ENOENT 2, ENOTDIR 3,
// EACCES/EPERM/EISDIR 5, EEXIST kErrorFileExists (80), EROFS 19, ENOSPC 112,
// ...; 0 for 0, and 1117 (an I/O device error) for a value without an
// equivalent. Every number it gives is one the OS layer's error-number
// table translates.
uint32_t FileCallErrorFromErrno(int err);

}  // namespace plat
