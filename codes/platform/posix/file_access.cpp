#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/error_code.h"
#include "platform/windows_path.h"

namespace plat {
namespace {

thread_local uint32_t t_last_error = 0;

void Fail(uint32_t code) { t_last_error = code; }
void FailFromErrno() { t_last_error = FileCallErrorFromErrno(errno); }

std::string Native(const char* path) { return NativePath(std::string_view(path != nullptr ? path : "")); }

int Fd(FileHandle handle) { return static_cast<int>(handle); }

bool ValidHandle(FileHandle handle) {
  if (handle < 0 || handle > INT32_MAX) {
    Fail(6);
    return false;
  }
  return true;
}

bool SetLock(FileHandle handle, short type, uint64_t offset, uint64_t length, bool wait) {
  if (!ValidHandle(handle)) return false;
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX)) {
    Fail(87);
    return false;
  }
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required for open-description locks
  // Open-description locks belong to the open handle, not to the process,
  // which is how Windows holds locks.
  int rc;
  do {
    rc = fcntl(Fd(handle), wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR && wait);
  if (rc == 0) return true;
  if (errno == EAGAIN || errno == EACCES) {
    Fail(33);
  } else {
    FailFromErrno();
  }
  return false;
}

}  // namespace

uint32_t LastFileError() { return t_last_error; }

namespace {

int OpenRetrying(const std::string& native, int flags) {
  int fd;
  do {
    fd = open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A descriptor with no data access (O_PATH): it can be queried and closed,
// and reads and writes through it fail. O_PATH ignores the creation flags,
// so a disposition that makes or empties the file is carried out first by a
// short-lived write descriptor.
int OpenWithoutDataAccess(const std::string& native, FileDisposition disposition) {
  int make = -1;
  switch (disposition) {
    case FileDisposition::kCreateNew: make = O_WRONLY | O_CREAT | O_EXCL; break;
    case FileDisposition::kCreateAlways: make = O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileDisposition::kOpenAlways: make = O_WRONLY | O_CREAT | O_EXCL; break;
    case FileDisposition::kTruncateExisting: make = O_WRONLY | O_TRUNC; break;
    case FileDisposition::kOpenExisting: break;
  }
  if (make != -1) {
    int made = OpenRetrying(native, make | O_CLOEXEC);
    if (made >= 0) {
      close(made);
    } else if (!(disposition == FileDisposition::kOpenAlways && errno == EEXIST)) {
      return -1;
    }
  }
  return OpenRetrying(native, O_PATH | O_CLOEXEC);
}

}  // namespace

FileHandle OpenFile(const char* path, unsigned access, FileDisposition disposition, bool write_through) {
  if (path == nullptr) {
    Fail(87);
    return kInvalidFileHandle;
  }
  std::string native = Native(path);
  int fd;
  if ((access & (kFileAccessRead | kFileAccessWrite)) == 0) {
    fd = OpenWithoutDataAccess(native, disposition);
  } else {
    int flags = O_CLOEXEC;
    if ((access & kFileAccessRead) && (access & kFileAccessWrite)) {
      flags |= O_RDWR;
    } else if (access & kFileAccessWrite) {
      flags |= O_WRONLY;
    } else {
      flags |= O_RDONLY;
    }
    switch (disposition) {
      case FileDisposition::kCreateNew: flags |= O_CREAT | O_EXCL; break;
      case FileDisposition::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
      case FileDisposition::kOpenAlways: flags |= O_CREAT; break;
      case FileDisposition::kTruncateExisting: flags |= O_TRUNC; break;
      case FileDisposition::kOpenExisting: break;
    }
    if (write_through) flags |= O_DSYNC;
    fd = OpenRetrying(native, flags);
  }
  if (fd < 0) {
    FailFromErrno();
    return kInvalidFileHandle;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(5);
    return kInvalidFileHandle;
  }
  return fd;
}

int64_t ReadFile(FileHandle handle, void* buffer, size_t count) {
  if (!ValidHandle(handle)) return -1;
  ssize_t n;
  do {
    n = read(Fd(handle), buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    FailFromErrno();
    return -1;
  }
  return n;
}

int64_t WriteFile(FileHandle handle, const void* buffer, size_t count) {
  if (!ValidHandle(handle)) return -1;
  // Windows writes the whole count to a file; a short write here is taken
  // up again until the disk refuses.
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(Fd(handle), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      FailFromErrno();
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t SeekFile(FileHandle handle, int64_t offset, int origin) {
  if (!ValidHandle(handle)) return -1;
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: Fail(87); return -1;
  }
  off_t pos = lseek(Fd(handle), static_cast<off_t>(offset), whence);
  if (pos < 0) {
    // A move before the start is Windows' 131 (negative seek).
    Fail(errno == EINVAL ? 131 : FileCallErrorFromErrno(errno));
    return -1;
  }
  return pos;
}

int64_t FileSize(FileHandle handle) {
  if (!ValidHandle(handle)) return -1;
  struct stat st {};
  if (fstat(Fd(handle), &st) != 0) {
    FailFromErrno();
    return -1;
  }
  return st.st_size;
}

bool SetFileSize(FileHandle handle, int64_t size) {
  if (!ValidHandle(handle)) return false;
  if (size < 0) {
    Fail(131);
    return false;
  }
  int rc;
  do {
    rc = ftruncate(Fd(handle), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool FlushFile(FileHandle handle) {
  if (!ValidHandle(handle)) return false;
  if (fsync(Fd(handle)) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool CloseFile(FileHandle handle) {
  if (!ValidHandle(handle)) return false;
  if (close(Fd(handle)) != 0 && errno != EINTR) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool IsOpenHandle(FileHandle handle) {
  if (handle < 0 || handle > INT32_MAX) return false;
  return fcntl(Fd(handle), F_GETFD) != -1;
}

FileHandle HandleOfDescriptor(int descriptor) {
  return descriptor >= 0 && fcntl(descriptor, F_GETFD) != -1 ? descriptor : kInvalidFileHandle;
}

bool LockRange(FileHandle handle, uint64_t offset, uint64_t length, bool exclusive, bool wait) {
  return SetLock(handle, exclusive ? F_WRLCK : F_RDLCK, offset, length, wait);
}

bool UnlockRange(FileHandle handle, uint64_t offset, uint64_t length) {
  return SetLock(handle, F_UNLCK, offset, length, false);
}

bool PathExists(const char* path) {
  if (path == nullptr) {
    Fail(87);
    return false;
  }
  struct stat st {};
  if (stat(Native(path).c_str(), &st) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool IsDirectory(const char* path) {
  if (path == nullptr) return false;
  struct stat st {};
  return stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileIsWritable(const char* path) {
  if (path == nullptr) {
    Fail(87);
    return false;
  }
  const std::string native = Native(path);
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) {
    FailFromErrno();
    return false;
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    Fail(5);
    return false;
  }
  if (faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

bool CopyFileTo(const char* destination, const char* source, bool fail_if_exists) {
  if (destination == nullptr || source == nullptr) {
    Fail(87);
    return false;
  }
  int in = open(Native(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    FailFromErrno();
    return false;
  }
  struct stat st {};
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(in);
    Fail(5);
    return false;
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  int out = open(Native(destination).c_str(), flags, st.st_mode & 07777);
  if (out < 0) {
    FailFromErrno();
    close(in);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FailFromErrno();
      ok = false;
      break;
    }
    if (n == 0) break;
    if (WriteFile(out, buffer.data(), static_cast<size_t>(n)) != n) {
      if (t_last_error == 0) Fail(112);
      ok = false;
      break;
    }
  }
  if (ok && fchmod(out, st.st_mode & 07777) != 0) {
    FailFromErrno();
    ok = false;
  }
  close(in);
  if (close(out) != 0 && ok && errno != EINTR) {
    FailFromErrno();
    ok = false;
  }
  return ok;
}

bool DeleteFileAt(const char* path) {
  if (path == nullptr) {
    Fail(87);
    return false;
  }
  if (unlink(Native(path).c_str()) != 0) {
    FailFromErrno();
    return false;
  }
  return true;
}

uint32_t ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to, uint32_t) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return 0;
  const uint32_t code = FileCallErrorFromErrno(ec.value());
  std::error_code ignored;
  std::filesystem::remove(from, ignored);
  Fail(code);
  return code;
}

FILE* OpenFileStream(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(Native(path).c_str(), mode);
}

int MakeDirectory(const char* path) { return mkdir(Native(path).c_str(), 0777); }

namespace {
void ToFileStatus(const struct stat& st, FileStatus* out) {
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->mode = static_cast<uint32_t>(st.st_mode);
  out->link_count = static_cast<uint64_t>(st.st_nlink);
  out->user = static_cast<uint32_t>(st.st_uid);
  out->group = static_cast<uint32_t>(st.st_gid);
  out->special_device = static_cast<uint64_t>(st.st_rdev);
  out->size = static_cast<int64_t>(st.st_size);
  out->block_size = static_cast<int64_t>(st.st_blksize);
  out->blocks = static_cast<int64_t>(st.st_blocks);
  out->access_seconds = static_cast<int64_t>(st.st_atim.tv_sec);
  out->access_nanoseconds = static_cast<int64_t>(st.st_atim.tv_nsec);
  out->modify_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  out->modify_nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  out->change_seconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  out->change_nanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
}
}  // namespace

int StatPath(const char* path, FileStatus* out) {
  struct stat st {};
  if (stat(Native(path).c_str(), &st) != 0) return -1;
  ToFileStatus(st, out);
  return 0;
}

int StatDescriptor(int descriptor, FileStatus* out) {
  struct stat st {};
  if (fstat(descriptor, &st) != 0) return -1;
  ToFileStatus(st, out);
  return 0;
}

int64_t PathFileSize(const char* path) {
  struct stat st {};
  if (stat(Native(path).c_str(), &st) != 0) return -1;
  return st.st_size;
}

int OpenDescriptorReadWrite(const char* path) { return open(Native(path).c_str(), O_RDWR | O_CLOEXEC); }

int CloseDescriptorOf(int descriptor) { return close(descriptor); }

int64_t SeekDescriptor(int descriptor, int64_t offset, int origin) {
  return lseek(descriptor, static_cast<off_t>(offset), origin);
}

int ChangeDirectory(const char* path) { return chdir(Native(path).c_str()); }

char* CurrentDirectory(char* buffer, size_t size) { return getcwd(buffer, size); }

int SetFileTimes(const char* path, bool now, int64_t access_seconds, int64_t access_micros, int64_t modify_seconds,
                 int64_t modify_micros) {
  std::string native = Native(path);
  if (now) return utimes(native.c_str(), nullptr);
  struct timeval times[2];
  times[0].tv_sec = static_cast<time_t>(access_seconds);
  times[0].tv_usec = static_cast<suseconds_t>(access_micros);
  times[1].tv_sec = static_cast<time_t>(modify_seconds);
  times[1].tv_usec = static_cast<suseconds_t>(modify_micros);
  return utimes(native.c_str(), times);
}

bool FullPath(const char* path, std::string* out) {
  if (path == nullptr || out == nullptr) {
    Fail(87);
    return false;
  }
  std::string native = Native(path);
  std::string whole;
  if (native.empty() || native[0] != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE || cwd.size() >= (1u << 20)) {
        Fail(3);
        return false;
      }
      cwd.resize(cwd.size() * 2);
    }
    whole = cwd.data();
    whole += '/';
  }
  whole += native;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= whole.size()) {
    size_t slash = whole.find('/', i);
    if (slash == std::string::npos) slash = whole.size();
    std::string part = whole.substr(i, slash - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = slash + 1;
  }
  out->clear();
  for (const std::string& part : parts) {
    *out += '/';
    *out += part;
  }
  if (out->empty()) *out = "/";
  return true;
}

}  // namespace plat
