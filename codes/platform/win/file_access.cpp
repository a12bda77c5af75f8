#include "platform/file_access.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <wchar.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/error_code.h"
#include "platform/win/wide_names.h"

namespace plat {
namespace {

using win::WideName;

thread_local uint32_t t_last_error = 0;

void Fail(uint32_t code) { t_last_error = code; }
void FailFromSystem() { t_last_error = GetLastError(); }

HANDLE Handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool ValidHandle(FileHandle handle) {
  if (handle == kInvalidFileHandle || handle == 0) {
    Fail(kErrorInvalidHandle);
    return false;
  }
  return true;
}

// False, with 87 recorded, for a missing path (or output).
bool Given(const void* argument) {
  if (argument != nullptr) return true;
  Fail(kErrorInvalidParameter);
  return false;
}

// A system call's result as a bool, its error recorded when it failed.
bool Checked(BOOL result) {
  if (result == 0) FailFromSystem();
  return result != 0;
}

// The pause between two tries of a move over a file that is held open.
constexpr DWORD kReplaceRetryStepMs = 5;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD CreationOf(FileDisposition disposition) {
  switch (disposition) {
    case FileDisposition::kCreateNew: return CREATE_NEW;
    case FileDisposition::kCreateAlways: return CREATE_ALWAYS;
    case FileDisposition::kOpenAlways: return OPEN_ALWAYS;
    case FileDisposition::kTruncateExisting: return TRUNCATE_EXISTING;
    case FileDisposition::kOpenExisting: return OPEN_EXISTING;
  }
  return OPEN_EXISTING;
}

// 100-nanosecond ticks since 1601 as seconds and nanoseconds since 1970.
void SplitFileTime(const FILETIME& time, int64_t* seconds, int64_t* nanoseconds) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const int64_t since_1970 = ticks - 116444736000000000LL;
  int64_t s = since_1970 / 10000000;
  int64_t rest = since_1970 % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --s;
  }
  *seconds = s;
  *nanoseconds = rest * 100;
}

FILETIME FileTimeOf(int64_t seconds, int64_t micros) {
  const uint64_t ticks = static_cast<uint64_t>((seconds * 10000000) + micros * 10 + 116444736000000000LL);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

bool EndsWithIgnoringCase(const std::wstring& text, const wchar_t* tail) {
  const size_t n = wcslen(tail);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// The status of an open handle, numbered as the C library's stat numbers
// it: the owner's read, write and execute bits repeated for group and
// others, read-only files without write bits, programs and folders
// executable. The change time is the creation time, as the C runtime gives.
bool StatusOfHandle(HANDLE file, const std::wstring& name, FileStatus* out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  uint32_t mode = directory ? 0040000u : 0100000u;
  mode |= 0400u;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) mode |= 0200u;
  if (directory || EndsWithIgnoringCase(name, L".exe") || EndsWithIgnoringCase(name, L".com") ||
      EndsWithIgnoringCase(name, L".bat") || EndsWithIgnoringCase(name, L".cmd")) {
    mode |= 0100u;
  }
  mode |= (mode & 0700u) >> 3;
  mode |= (mode & 0700u) >> 6;
  *out = FileStatus{};
  out->device = info.dwVolumeSerialNumber;
  out->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out->mode = mode;
  out->link_count = info.nNumberOfLinks;
  out->size =
      directory ? 0 : static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  out->block_size = 4096;
  out->blocks = (out->size + 511) / 512;
  SplitFileTime(info.ftLastAccessTime, &out->access_seconds, &out->access_nanoseconds);
  SplitFileTime(info.ftLastWriteTime, &out->modify_seconds, &out->modify_nanoseconds);
  SplitFileTime(info.ftCreationTime, &out->change_seconds, &out->change_nanoseconds);
  return true;
}

// Opens a handle for querying or setting the attributes of a file or folder, runs `act` on it
// (true when it succeeded, the system's error left for GetLastError otherwise) and closes it.
// 0, or -1 with errno from the system's error when the open or `act` failed.
template <typename Act>
int WithAttributeHandle(const std::wstring& name, DWORD access, Act act) {
  HANDLE file =
      CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = win::ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  const bool ok = act(file);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    errno = win::ErrnoOfWindowsError(error);
    return -1;
  }
  return 0;
}

}  // namespace

uint32_t LastFileError() { return t_last_error; }

FileHandle OpenFile(const char* path, unsigned access, FileDisposition disposition, bool write_through) {
  if (!Given(path)) return kInvalidFileHandle;
  const std::wstring name = WideName(path);
  DWORD desired = 0;
  if (access & kFileAccessRead) desired |= GENERIC_READ;
  if (access & kFileAccessWrite) desired |= GENERIC_WRITE;
  DWORD creation = CreationOf(disposition);
  if (desired == 0) {
    // No data access: the handle may only be queried. Emptying a file needs
    // write access, so a disposition that makes or empties the file is
    // carried out first by a short-lived handle.
    if (disposition != FileDisposition::kOpenExisting) {
      HANDLE made =
          CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (made == INVALID_HANDLE_VALUE) {
        FailFromSystem();
        return kInvalidFileHandle;
      }
      CloseHandle(made);
    }
    desired = FILE_READ_ATTRIBUTES;
    creation = OPEN_EXISTING;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (write_through) flags |= FILE_FLAG_WRITE_THROUGH;
  HANDLE file = CreateFileW(name.c_str(), desired, kShareAll, nullptr, creation, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    FailFromSystem();
    return kInvalidFileHandle;
  }
  // Only FILE_FLAG_BACKUP_SEMANTICS opens a folder, so a handle here names
  // a file; a device or pipe name is refused as Windows refuses a folder.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    Fail(kErrorAccessDenied);
    return kInvalidFileHandle;
  }
  return reinterpret_cast<FileHandle>(file);
}

int64_t ReadFile(FileHandle handle, void* buffer, size_t count) {
  if (!ValidHandle(handle)) return -1;
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  // ReadFile moves at most 4 GiB at a time; a short read is the end.
  while (done < count) {
    const DWORD step = static_cast<DWORD>(count - done > 0x40000000u ? 0x40000000u : count - done);
    DWORD moved = 0;
    if (!::ReadFile(Handle(handle), p + done, step, &moved, nullptr)) {
      if (done > 0) break;
      FailFromSystem();
      return -1;
    }
    done += moved;
    if (moved < step) break;
  }
  return static_cast<int64_t>(done);
}

int64_t WriteFile(FileHandle handle, const void* buffer, size_t count) {
  if (!ValidHandle(handle)) return -1;
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const DWORD step = static_cast<DWORD>(count - done > 0x40000000u ? 0x40000000u : count - done);
    DWORD moved = 0;
    if (!::WriteFile(Handle(handle), p + done, step, &moved, nullptr)) {
      if (done > 0) break;
      FailFromSystem();
      return -1;
    }
    if (moved == 0) break;
    done += moved;
  }
  return static_cast<int64_t>(done);
}

int64_t SeekFile(FileHandle handle, int64_t offset, int origin) {
  if (!ValidHandle(handle)) return -1;
  if (origin < 0 || origin > 2) {
    Fail(kErrorInvalidParameter);
    return -1;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  // FILE_BEGIN, FILE_CURRENT and FILE_END are 0, 1 and 2; a move before
  // the start fails with 131.
  if (!Checked(SetFilePointerEx(Handle(handle), distance, &position, static_cast<DWORD>(origin)))) return -1;
  return position.QuadPart;
}

int64_t FileSize(FileHandle handle) {
  if (!ValidHandle(handle)) return -1;
  LARGE_INTEGER size{};
  if (!Checked(GetFileSizeEx(Handle(handle), &size))) return -1;
  return size.QuadPart;
}

bool SetFileSize(FileHandle handle, int64_t size) {
  if (!ValidHandle(handle)) return false;
  if (size < 0) {
    Fail(131);
    return false;
  }
  LARGE_INTEGER zero{};
  LARGE_INTEGER here{};
  if (!Checked(SetFilePointerEx(Handle(handle), zero, &here, FILE_CURRENT))) return false;
  LARGE_INTEGER end;
  end.QuadPart = size;
  bool ok = SetFilePointerEx(Handle(handle), end, nullptr, FILE_BEGIN) && SetEndOfFile(Handle(handle));
  if (!ok) FailFromSystem();
  SetFilePointerEx(Handle(handle), here, nullptr, FILE_BEGIN);
  return ok;
}

bool FlushFile(FileHandle handle) { return ValidHandle(handle) && Checked(FlushFileBuffers(Handle(handle))); }

bool CloseFile(FileHandle handle) { return ValidHandle(handle) && Checked(CloseHandle(Handle(handle))); }

bool IsOpenHandle(FileHandle handle) {
  if (handle == kInvalidFileHandle || handle == 0) return false;
  DWORD flags = 0;
  return GetHandleInformation(Handle(handle), &flags) != 0;
}

FileHandle HandleOfDescriptor(int descriptor) {
  // _get_osfhandle on a number that is not open returns -1 (and sets errno).
  const intptr_t os = descriptor >= 0 ? _get_osfhandle(descriptor) : -1;
  return os == -1 || os == -2 ? kInvalidFileHandle : static_cast<FileHandle>(os);
}

bool LockRange(FileHandle handle, uint64_t offset, uint64_t length, bool exclusive, bool wait) {
  if (!ValidHandle(handle)) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  // On a handle opened without overlapped I/O a waiting lock returns once
  // it is granted.
  return Checked(
      LockFileEx(Handle(handle), flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at));
}

bool UnlockRange(FileHandle handle, uint64_t offset, uint64_t length) {
  if (!ValidHandle(handle)) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!UnlockFileEx(Handle(handle), 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)) {
    const DWORD error = GetLastError();
    // Windows answers 158 for a range this handle does not hold; wine
    // answers 33.
    if (error == ERROR_NOT_LOCKED || error == ERROR_LOCK_VIOLATION) return true;
    Fail(error);
    return false;
  }
  return true;
}

bool PathExists(const char* path) {
  if (!Given(path)) return false;
  if (GetFileAttributesW(WideName(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    FailFromSystem();
    return false;
  }
  return true;
}

bool IsDirectory(const char* path) {
  if (path == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(WideName(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileIsWritable(const char* path) {
  if (!Given(path)) return false;
  const std::wstring name = WideName(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    FailFromSystem();
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    Fail(kErrorAccessDenied);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  // The access check: an open for writing. A file that another process
  // holds without sharing is writable all the same.
  HANDLE file =
      CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return true;
    Fail(error);
    return false;
  }
  CloseHandle(file);
  return true;
}

bool CopyFileTo(const char* destination, const char* source, bool fail_if_exists) {
  if (!Given(destination) || !Given(source)) return false;
  const std::wstring from = WideName(source);
  const DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail(kErrorAccessDenied);
    return false;
  }
  // CopyFileW copies the contents and the attributes (read-only among them).
  return Checked(CopyFileW(from.c_str(), WideName(destination).c_str(), fail_if_exists ? TRUE : FALSE));
}

bool DeleteFileAt(const char* path) { return Given(path) && Checked(DeleteFileW(WideName(path).c_str())); }

uint32_t ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to, uint32_t retry_ms) {
  // While another process holds `to` open without FILE_SHARE_DELETE the
  // move fails with 5 (32 or 33 on some systems); the holder usually lets go
  // soon, so the move is tried again until the bound has passed.
  const ULONGLONG start = GetTickCount64();
  DWORD error = 0;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!held || GetTickCount64() - start >= retry_ms) break;
    Sleep(kReplaceRetryStepMs);
  }
  DeleteFileW(from.c_str());
  Fail(error);
  return error;
}

FILE* OpenFileStream(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(WideName(path).c_str(), WideName(mode).c_str());
}

int MakeDirectory(const char* path) { return _wmkdir(WideName(path).c_str()); }

int StatPath(const char* path, FileStatus* out) {
  const std::wstring name = WideName(path);
  return WithAttributeHandle(name, FILE_READ_ATTRIBUTES, [&](HANDLE file) { return StatusOfHandle(file, name, out); });
}

int StatDescriptor(int descriptor, FileStatus* out) {
  const intptr_t os = _get_osfhandle(descriptor);
  if (os == -1) {
    errno = EBADF;
    return -1;
  }
  if (!StatusOfHandle(reinterpret_cast<HANDLE>(os), std::wstring(), out)) {
    errno = win::ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  return 0;
}

int64_t PathFileSize(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WideName(path).c_str(), GetFileExInfoStandard, &data)) {
    errno = win::ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

int OpenDescriptorReadWrite(const char* path) {
  return _wopen(WideName(path).c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
}

int CloseDescriptorOf(int descriptor) { return _close(descriptor); }

int64_t SeekDescriptor(int descriptor, int64_t offset, int origin) { return _lseeki64(descriptor, offset, origin); }

int ChangeDirectory(const char* path) { return _wchdir(WideName(path).c_str()); }

char* CurrentDirectory(char* buffer, size_t size) {
  std::vector<wchar_t> wide(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (n == 0) {
      errno = win::ErrnoOfWindowsError(GetLastError());
      return nullptr;
    }
    if (n < wide.size()) break;
    wide.resize(n + 1);
  }
  const std::string text = win::NarrowName(wide.data());
  if (buffer == nullptr || text.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return buffer;
}

int SetFileTimes(const char* path, bool now, int64_t access_seconds, int64_t access_micros, int64_t modify_seconds,
                 int64_t modify_micros) {
  FILETIME access;
  FILETIME modify;
  if (now) {
    GetSystemTimeAsFileTime(&access);
    modify = access;
  } else {
    access = FileTimeOf(access_seconds, access_micros);
    modify = FileTimeOf(modify_seconds, modify_micros);
  }
  return WithAttributeHandle(WideName(path), FILE_WRITE_ATTRIBUTES,
                             [&](HANDLE file) { return SetFileTime(file, nullptr, &access, &modify) != 0; });
}

bool FullPath(const char* path, std::string* out) {
  if (!Given(path) || !Given(out)) return false;
  const std::wstring name = WideName(path);
  std::vector<wchar_t> full(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) {
      Fail(kErrorPathNotFound);
      return false;
    }
    if (n < full.size()) break;
    full.resize(n + 1);
  }
  *out = win::NarrowName(full.data());
  return true;
}

}  // namespace plat
