#include "platform/file_lock.h"

#include "platform/win/wide_names.h"

namespace plat {
namespace {

// Windows locks are mandatory: a lock on the file's data would make the
// writer's own writes through another handle fail. The mark that a file is
// in use is therefore one byte far past any end the file will have.
constexpr uint64_t kMarkOffset = uint64_t{1} << 62;

HANDLE OpenToMark(const std::string& native_path) {
  return CreateFileW(win::WideName(native_path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED MarkPosition() {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kMarkOffset);
  at.OffsetHigh = static_cast<DWORD>(kMarkOffset >> 32);
  return at;
}

bool TakeMark(HANDLE file, bool exclusive) {
  OVERLAPPED at = MarkPosition();
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

void DropMark(HANDLE file) {
  OVERLAPPED at = MarkPosition();
  UnlockFileEx(file, 0, 1, 0, &at);
}

}  // namespace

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
  HANDLE file = OpenToMark(native_path);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!TakeMark(file, true)) {
    CloseHandle(file);
    return false;
  }
  file_ = NativeHandle(reinterpret_cast<intptr_t>(file));
  return true;
}

void FileLock::Unlock() {
  if (file_.valid()) {
    HANDLE file = reinterpret_cast<HANDLE>(file_.release());
    DropMark(file);
    CloseHandle(file);
  }
}

bool IsFileLocked(const std::string& native_path) {
  HANDLE file = OpenToMark(native_path);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Each handle is a holder of its own, so this probe also sees a lock held
  // elsewhere in this process.
  const bool locked = !TakeMark(file, false);
  if (!locked) DropMark(file);
  CloseHandle(file);
  return locked;
}

}  // namespace plat
