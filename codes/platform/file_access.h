// Files, directories, byte-range locks and path texts for the base library's
// operating-system layer, with the Windows file functions' semantics.
//
// Paths are narrow UTF-8 texts in the system's Windows form or this
// machine's. On POSIX every '\' is read as '/', and a drive root "C:\" as the
// folder of QEL_DRIVE_ROOT (windows_path.h); on Windows they are native and
// reach the system as UTF-16.
//
// Failures of the handle and file functions leave a Windows error code for
// the calling thread in LastFileError() (2 not found, 3 path not found,
// 5 access denied, 33 lock violation, 80 file exists, 112 disk full, ...).
// The C-library-style functions (MakeDirectory, StatPath, ...) return -1 and
// leave the C library's errno, as the C library would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace plat {

using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidFileHandle = -1;

// The Windows error code of the calling thread's last failed handle or file
// call (0 when none failed yet); errno values become codes by
// FileCallErrorFromErrno (error_code.h).
uint32_t LastFileError();

inline constexpr unsigned kFileAccessRead = 1;
inline constexpr unsigned kFileAccessWrite = 2;

enum class FileDisposition {
  kCreateNew,         // fails with 80 when the file exists
  kCreateAlways,      // creates or empties
  kOpenAlways,        // opens or creates
  kTruncateExisting,  // empties an existing file; 2 when missing
  kOpenExisting,      // 2 when missing
};

// Opens a regular file for the access bits (read, write, both, or neither:
// a handle with no data access, which carries out the disposition and can
// be queried and closed, its reads and writes failing). Others may read,
// write and delete it meanwhile. With write_through every write reaches the
// disk before it returns. The handle, or kInvalidFileHandle. A directory
// gives 5.
FileHandle OpenFile(const char* path, unsigned access, FileDisposition disposition, bool write_through);
// Moves up to `count` bytes at the handle's position, which advances. Bytes
// moved (0 at the end of the file), or -1.
int64_t ReadFile(FileHandle handle, void* buffer, size_t count);
int64_t WriteFile(FileHandle handle, const void* buffer, size_t count);
// origin 0 start, 1 current position, 2 end. The new position, or -1 (87 for
// another origin or a position before the start).
int64_t SeekFile(FileHandle handle, int64_t offset, int origin);
// The size in bytes, or -1.
int64_t FileSize(FileHandle handle);
// Sets the end of the file at `size` (cut or zero-filled) without moving the
// handle's position.
bool SetFileSize(FileHandle handle, int64_t size);
bool FlushFile(FileHandle handle);
bool CloseFile(FileHandle handle);
// True when the handle (or descriptor) is open.
bool IsOpenHandle(FileHandle handle);
// The handle a C-library file number stands for: the descriptor itself on
// POSIX, its system handle on Windows (_get_osfhandle); kInvalidFileHandle
// when the number is not open. The handle stays the descriptor's.
FileHandle HandleOfDescriptor(int descriptor);

// Byte-range locks as Windows holds them: each open handle is a holder of
// its own, so two handles of one process exclude each other as two
// processes do, and closing a handle releases its locks. Exclusive locks
// exclude every other holder; shared locks exclude only exclusive ones.
// Without `wait` a lock held by another holder fails at once with 33. An
// exclusive lock needs a handle with write access on this machine (else 6).
bool LockRange(FileHandle handle, uint64_t offset, uint64_t length, bool exclusive, bool wait);
// Releases this handle's lock on the range. A range that this handle does
// not hold is released without a failure (Windows answers 158 there).
bool UnlockRange(FileHandle handle, uint64_t offset, uint64_t length);

// True when the path names an existing file or directory.
bool PathExists(const char* path);
bool IsDirectory(const char* path);
// Copies the contents and permission bits of `source` to `destination`
// (created or emptied; with fail_if_exists an existing destination fails
// with 80).
bool CopyFileTo(const char* destination, const char* source, bool fail_if_exists);
// Deletes a file (not a directory: 5).
bool DeleteFileAt(const char* path);
// Puts the file `from` in the place of `to`, which it replaces when it
// exists, as one step: a reader sees the old file or the new one, never a
// mix. 0 on success, else the Windows error code (also left in
// LastFileError()); on failure `from` is deleted and `to` is left as it was.
// On Windows the file may be held open by another process without delete
// sharing (5, 32 or 33): the move is tried again every few milliseconds for
// at most `retry_ms`, so the call may sleep that long (never call it on the
// host's thread). On POSIX a rename replaces an open file at once and
// `retry_ms` is unused.
uint32_t ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to, uint32_t retry_ms);
// True when an existing file may be opened for writing by this process. A file
// without any write permission bit counts as read-only, as a file with the
// Windows read-only attribute does, even for a privileged user; otherwise the
// access check is made for the effective user. False with the error code
// (2 missing, 5 denied) otherwise.
bool FileIsWritable(const char* path);

// A file's status as the C library's stat reports it, in the layer's own
// types. Descriptors below are the C library's file numbers.
struct FileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t mode = 0;  // file type and permission bits, numbered as the C library does
  uint64_t link_count = 0;
  uint32_t user = 0;
  uint32_t group = 0;
  uint64_t special_device = 0;
  int64_t size = 0;
  int64_t block_size = 0;
  int64_t blocks = 0;
  int64_t access_seconds = 0;
  int64_t access_nanoseconds = 0;
  int64_t modify_seconds = 0;
  int64_t modify_nanoseconds = 0;
  int64_t change_seconds = 0;
  int64_t change_nanoseconds = 0;
};

// Opens a C-library stream on a file named in UTF-8 (fopen's modes), the name
// reaching the system as it takes names (UTF-16 on Windows, where a narrow
// name would be read in the ANSI code page). None, with errno, on failure.
FILE* OpenFileStream(const char* path, const char* mode);

// The C library's calls on mapped paths; -1 with errno on failure.
int MakeDirectory(const char* path);
int StatPath(const char* path, FileStatus* out);
int StatDescriptor(int descriptor, FileStatus* out);
// The size from stat, or -1.
int64_t PathFileSize(const char* path);
int OpenDescriptorReadWrite(const char* path);
int CloseDescriptorOf(int descriptor);
int64_t SeekDescriptor(int descriptor, int64_t offset, int origin);
int ChangeDirectory(const char* path);
// The current directory into buffer (size bytes with its NUL): buffer, or
// none with errno (ERANGE when it does not fit).
char* CurrentDirectory(char* buffer, size_t size);
// Sets access and modification times (seconds and microseconds since 1970);
// with `now` both become the current time.
int SetFileTimes(const char* path, bool now, int64_t access_seconds, int64_t access_micros, int64_t modify_seconds,
                 int64_t modify_micros);

// The absolute form of a path: relative to the current directory, with
// "." and ".." parts and repeated separators folded, as the C library's
// full-path function does (the path need not exist). False with 3 when the
// current directory cannot be read.
bool FullPath(const char* path, std::string* out);

}  // namespace plat
