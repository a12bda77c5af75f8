#include "pal/os_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "pal/os_errno.h"
#include "pal/os_path.h"
#include "platform/file_access.h"

namespace {

void SetErrnoFromPlatform() { os_errno_from_win32(plat::LastFileError()); }

void SetErrnoFromHost() { os_set_errno(os_errno_from_host(errno)); }

constexpr uint64_t kMaxWholeFile = 0x80000000ull;  // 2 GiB

// Reads `size` bytes from the handle into a new zeroed buffer with a NUL
// after them.
int ReadIntoNewBuffer(os_handle handle, uint64_t size, char** buffer, uint32_t* out_size) {
  if (size == 0) return 0;
  if (size >= kMaxWholeFile) {
    os_set_errno(OS_EFBIG);
    return -1;
  }
  char* data = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (data == nullptr) {
    os_set_errno(OS_ENOMEM);
    return -1;
  }
  uint64_t done = 0;
  while (done < size) {
    int64_t n = plat::ReadFile(handle, data + done, static_cast<size_t>(size - done));
    if (n < 0) {
      SetErrnoFromPlatform();
      break;
    }
    if (n == 0) {
      os_set_errno(OS_EIO);
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  if (done != size) {
    // A short read leaves nothing behind: the caller is told -1 and gets no
    // buffer to free.
    std::free(data);
    return -1;
  }
  *buffer = data;
  *out_size = static_cast<uint32_t>(size);
  return 0;
}

}  // namespace

os_handle os_open_file(const char* path, int flags) {
  unsigned access = 0;
  if (flags & OS_OPEN_READ) access |= plat::kFileAccessRead;
  if (flags & OS_OPEN_WRITE) access |= plat::kFileAccessWrite;
  plat::FileDisposition disposition;
  bool create = (flags & OS_OPEN_CREATE) != 0;
  bool truncate = (flags & OS_OPEN_TRUNCATE) != 0;
  if (create && (flags & OS_OPEN_EXCLUSIVE)) {
    disposition = plat::FileDisposition::kCreateNew;
  } else if (create && truncate) {
    disposition = plat::FileDisposition::kCreateAlways;
  } else if (create) {
    disposition = plat::FileDisposition::kOpenAlways;
  } else if (truncate) {
    disposition = plat::FileDisposition::kTruncateExisting;
  } else {
    disposition = plat::FileDisposition::kOpenExisting;
  }
  plat::FileHandle handle = plat::OpenFile(path, access, disposition, true);
  if (handle == plat::kInvalidFileHandle) {
    SetErrnoFromPlatform();
    return OS_INVALID_HANDLE;
  }
  return handle;
}

int os_read(os_handle handle, void* buffer, int* count) {
  if (count == nullptr || *count < 1 || buffer == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int64_t n = plat::ReadFile(handle, buffer, static_cast<size_t>(*count));
  if (n < 0) {
    SetErrnoFromPlatform();
    return -1;
  }
  *count = static_cast<int>(n);
  return *count;
}

int os_write(os_handle handle, const void* buffer, int* count) {
  if (count == nullptr || *count < 1 || buffer == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int64_t n = plat::WriteFile(handle, buffer, static_cast<size_t>(*count));
  if (n < 0) {
    SetErrnoFromPlatform();
    return -1;
  }
  *count = static_cast<int>(n);
  return *count;
}

int os_file_read(os_handle handle, void* buffer, int* count) { return os_read(handle, buffer, count); }

int os_file_write(os_handle handle, const void* buffer, int* count) { return os_write(handle, buffer, count); }

int32_t os_seek(os_handle handle, int32_t offset, int origin) {
  if (origin < 0 || origin > 2) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int64_t pos = plat::SeekFile(handle, offset, origin);
  if (pos < 0) {
    SetErrnoFromPlatform();
    return -1;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(pos));
}

uint32_t os_handle_size(os_handle handle) {
  int64_t size = plat::FileSize(handle);
  if (size < 0) {
    SetErrnoFromPlatform();
    return 0;
  }
  return static_cast<uint32_t>(size);
}

int os_set_size(os_handle handle, uint32_t size) {
  if (plat::SeekFile(handle, size, 0) < 0 || !plat::SetFileSize(handle, size)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_flush(os_handle handle) {
  if (!plat::FlushFile(handle)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_close_handle(os_handle handle) {
  if (handle == OS_INVALID_HANDLE) return 0;
  if (!plat::CloseFile(handle)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_lock_region(os_handle handle, uint32_t offset, uint32_t length) {
  if (!plat::LockRange(handle, offset, length, true, false)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_unlock_region(os_handle handle, uint32_t offset, uint32_t length) {
  if (!plat::UnlockRange(handle, offset, length)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_read_file(const char* path, char** buffer, uint32_t* size) {
  if (buffer == nullptr || size == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  *buffer = nullptr;
  *size = 0;
  plat::FileHandle handle = plat::OpenFile(path, plat::kFileAccessRead, plat::FileDisposition::kOpenExisting, false);
  if (handle == plat::kInvalidFileHandle) {
    SetErrnoFromPlatform();
    return -1;
  }
  int result = -1;
  int64_t file_size = plat::FileSize(handle);
  if (file_size < 0) {
    SetErrnoFromPlatform();
  } else {
    result = ReadIntoNewBuffer(handle, static_cast<uint64_t>(file_size), buffer, size);
  }
  plat::CloseFile(handle);
  return result;
}

int os_read_handle(os_handle handle, char** buffer, uint32_t* size) {
  if (buffer == nullptr || size == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  *buffer = nullptr;
  *size = 0;
  int64_t file_size = plat::FileSize(handle);
  int64_t position = file_size < 0 ? -1 : plat::SeekFile(handle, 0, 1);
  if (file_size < 0 || position < 0) {
    SetErrnoFromPlatform();
    return -1;
  }
  uint64_t remaining = position < file_size ? static_cast<uint64_t>(file_size - position) : 0;
  return ReadIntoNewBuffer(handle, remaining, buffer, size);
}

int os_file_exists(const char* path) {
  if (!plat::PathExists(path)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int64_t os_file_size(const char* path) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int64_t size = plat::PathFileSize(path);
  if (size < 0) SetErrnoFromHost();
  return size;
}

namespace {
// The C library's record of a status from the platform layer.
void ToCStat(const plat::FileStatus& status, struct stat* out) {
  *out = {};
  out->st_dev = static_cast<decltype(out->st_dev)>(status.device);
  out->st_ino = static_cast<decltype(out->st_ino)>(status.inode);
  out->st_mode = static_cast<decltype(out->st_mode)>(status.mode);
  out->st_nlink = static_cast<decltype(out->st_nlink)>(status.link_count);
  out->st_uid = static_cast<decltype(out->st_uid)>(status.user);
  out->st_gid = static_cast<decltype(out->st_gid)>(status.group);
  out->st_rdev = static_cast<decltype(out->st_rdev)>(status.special_device);
  out->st_size = static_cast<decltype(out->st_size)>(status.size);
#if defined(__linux__)
  out->st_blksize = static_cast<decltype(out->st_blksize)>(status.block_size);
  out->st_blocks = static_cast<decltype(out->st_blocks)>(status.blocks);
  out->st_atim = {static_cast<time_t>(status.access_seconds), static_cast<long>(status.access_nanoseconds)};
  out->st_mtim = {static_cast<time_t>(status.modify_seconds), static_cast<long>(status.modify_nanoseconds)};
  out->st_ctim = {static_cast<time_t>(status.change_seconds), static_cast<long>(status.change_nanoseconds)};
#else
  out->st_atime = static_cast<decltype(out->st_atime)>(status.access_seconds);
  out->st_mtime = static_cast<decltype(out->st_mtime)>(status.modify_seconds);
  out->st_ctime = static_cast<decltype(out->st_ctime)>(status.change_seconds);
#endif
}
}  // namespace

int os_stat(const char* path, struct stat* out) {
  if (path == nullptr || out == nullptr) {
    os_set_errno(OS_EFAULT);
    return -1;
  }
  plat::FileStatus status;
  int rc = plat::StatPath(path, &status);
  if (rc != 0) {
    SetErrnoFromHost();
    return rc;
  }
  ToCStat(status, out);
  return rc;
}

int os_fstat(int descriptor, struct stat* out) {
  if (out == nullptr) {
    os_set_errno(OS_EFAULT);
    return -1;
  }
  plat::FileStatus status;
  int rc = plat::StatDescriptor(descriptor, &status);
  if (rc != 0) {
    SetErrnoFromHost();
    return rc;
  }
  ToCStat(status, out);
  return rc;
}

int os_copy_file(const char* destination, const char* source, int fail_if_exists) {
  if (!plat::CopyFileTo(destination, source, fail_if_exists != 0)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_delete_file(const char* path) {
  if (!plat::DeleteFileAt(path)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_ftruncate(int descriptor, int64_t size) {
  plat::FileHandle handle = plat::HandleOfDescriptor(descriptor);
  if (!plat::IsOpenHandle(handle)) {
    os_set_errno(OS_EBADF);
    return -1;
  }
  // The size is set without moving the descriptor's position, so a caller
  // that goes on reading or writing does so where it was.
  if (!plat::SetFileSize(handle, size)) {
    os_set_errno(OS_EPERM);
    return -1;
  }
  return 0;
}

int os_truncate(const char* path, int64_t size) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int descriptor = plat::OpenDescriptorReadWrite(path);
  if (descriptor < 0) {
    SetErrnoFromHost();
    return -1;
  }
  int result = os_ftruncate(descriptor, size);
  plat::CloseDescriptorOf(descriptor);
  return result;
}

int64_t os_lseek64(int descriptor, int64_t offset, int origin) {
  int64_t pos = plat::SeekDescriptor(descriptor, offset, origin);
  if (pos < 0) SetErrnoFromHost();
  return pos;
}

int os_utime(const char* path, const os_utimbuf* times) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int rc = times == nullptr ? plat::SetFileTimes(path, true, 0, 0, 0, 0)
                            : plat::SetFileTimes(path, false, times->actime, 0, times->modtime, 0);
  if (rc != 0) SetErrnoFromHost();
  return rc;
}

int os_utimes(const char* path, const os_time_value times[2]) {
  if (path == nullptr) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  int rc = times == nullptr ? plat::SetFileTimes(path, true, 0, 0, 0, 0)
                            : plat::SetFileTimes(path, false, times[0].tv_sec, 0, times[1].tv_sec, 0);
  if (rc != 0) SetErrnoFromHost();
  return rc;
}

int os_flock(int descriptor, int operation) {
  os_set_errno(0);
  plat::FileHandle handle = plat::HandleOfDescriptor(descriptor);
  if (!plat::IsOpenHandle(handle)) {
    os_set_errno(OS_EBADF);
    return -1;
  }
  bool released = plat::UnlockRange(handle, 0, 1);
  if (operation & OS_LOCK_UN) {
    if (!released && plat::LastFileError() != 158) {
      SetErrnoFromPlatform();
      return -1;
    }
    return 0;
  }
  if ((operation & (OS_LOCK_SH | OS_LOCK_EX)) == 0) {
    os_set_errno(OS_EINVAL);
    return -1;
  }
  bool exclusive = (operation & OS_LOCK_EX) != 0;
  bool wait = (operation & OS_LOCK_NB) == 0;
  if (os_is_nt() == 0) {
    // The plain call never waits and is always exclusive.
    exclusive = true;
    wait = false;
  }
  if (!plat::LockRange(handle, 0, 1, exclusive, wait)) {
    SetErrnoFromPlatform();
    return -1;
  }
  return 0;
}

int os_fscanf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfscanf(stream, format, args);
  va_end(args);
  return n;
}

int os_vfscanf(FILE* stream, const char* format, va_list args) { return std::vfscanf(stream, format, args); }
