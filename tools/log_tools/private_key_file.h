// The key maker's private key file: a new file that its owner alone may
// open, written whole or not left behind.
// THREADS: any thread may call; no state is kept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace log_tools {

// Creates `path` as a new file holding `contents`, for the calling user
// alone: mode 0600 on POSIX; on Windows a protected DACL (nothing inherited
// from the folder) with one entry, full access for the current user's SID,
// so that nobody else (not even an administrator, without taking ownership)
// can read it. An existing file is never opened or overwritten. The handle is
// not inherited by child processes. When the write fails the file is removed.
// On kCreateFailed, `reason` (when given) becomes the system's reason.
enum class PrivateFileResult { kWritten, kCreateFailed, kWriteFailed };
PrivateFileResult CreatePrivateFile(const std::filesystem::path& path, std::string_view contents, std::string* reason);

}  // namespace log_tools
