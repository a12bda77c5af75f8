// Advisory file locks, so that a file being written is not deleted by a
// clean-up (on Windows an open file cannot be deleted; here its writer holds
// a lock on it and the clean-up skips locked files).
#pragma once

#include <string>

#include "platform/native_handle.h"

namespace plat {

// Holds an exclusive lock (flock on POSIX) on a file for its lifetime. Movable.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on an existing file at native_path without waiting. False
  // when the file cannot be opened or another holder (in this process or
  // another) has it locked.
  bool TryLock(const std::string& native_path);
  void Unlock();
  bool locked() const { return file_.valid(); }

 private:
  NativeHandle file_;  // the open file that holds the lock
};

// True when another holder has an exclusive lock on the file. False when
// the file is not locked or cannot be opened.
bool IsFileLocked(const std::string& native_path);

}  // namespace plat
