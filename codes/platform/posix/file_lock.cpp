#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace plat {

FileLock::~FileLock() { Unlock(); }

FileLock::FileLock(FileLock&& other) noexcept : file_(other.file_.release()) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Unlock();
    file_ = NativeHandle(other.file_.release());
  }
  return *this;
}

bool FileLock::TryLock(const std::string& native_path) {
  Unlock();
  int fd = open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  file_ = HandleOfFd(fd);
  return true;
}

void FileLock::Unlock() {
  if (file_.valid()) {
    const int fd = static_cast<int>(file_.release());
    flock(fd, LOCK_UN);
    close(fd);
  }
}

bool IsFileLocked(const std::string& native_path) {
  int fd = open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Each open() is its own lock holder for flock, so this probe also sees a
  // lock held elsewhere in this process.
  bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0;
  if (!locked) flock(fd, LOCK_UN);
  close(fd);
  return locked;
}

}  // namespace plat
