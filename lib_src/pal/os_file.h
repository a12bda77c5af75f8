// Files of the base library's operating-system layer: handles, whole-file
// reads, byte-range and advisory locks, and the C library's file calls.
//
// Results follow the POSIX habit: 0 (or a count, position or handle) on
// success, -1 on failure with the calling thread's error number set
// (os_errno.h) from the platform's failure. Paths may use '\' or '/'.
// Handles and descriptors are the same small numbers on this machine; an
// operation on a descriptor still checks that it is open.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "pal/os_time.h"

struct stat;

using os_handle = intptr_t;
inline constexpr os_handle OS_INVALID_HANDLE = -1;

// Open flags of os_open_file.
inline constexpr int OS_OPEN_READ = 1;
inline constexpr int OS_OPEN_WRITE = 2;
inline constexpr int OS_OPEN_CREATE = 16;
inline constexpr int OS_OPEN_TRUNCATE = 32;
inline constexpr int OS_OPEN_EXCLUSIVE = 64;  // only with OS_OPEN_CREATE

// Opens a file: read access for OS_OPEN_READ, write access for
// OS_OPEN_WRITE, and with neither a handle with no data access (reads and
// writes through it fail); others may read and write it meanwhile. Create + exclusive
// makes a new file (an existing one fails); create + truncate creates or
// empties; create alone opens or creates; truncate alone empties an
// existing file; none opens an existing file. Writes go through to the disk.
// The handle, or OS_INVALID_HANDLE.
os_handle os_open_file(const char* path, int flags);

// Read or write up to *count bytes at the handle's position. A *count below
// 1 or a failed call gives -1; otherwise *count becomes the bytes moved and
// is returned (0 at the end of the file).
int os_read(os_handle handle, void* buffer, int* count);
int os_write(os_handle handle, const void* buffer, int* count);
// The same calls under names of their own.
int os_file_read(os_handle handle, void* buffer, int* count);
int os_file_write(os_handle handle, const void* buffer, int* count);

// origin 0 from the start, 1 from the current position, 2 from the end. The
// new position (its low 32 bits), or -1.
int32_t os_seek(os_handle handle, int32_t offset, int origin);
// The low 32 bits of the size (0 when it cannot be read).
uint32_t os_handle_size(os_handle handle);
// Moves the position to `size` and sets the end of the file there.
int os_set_size(os_handle handle, uint32_t size);
int os_flush(os_handle handle);
// OS_INVALID_HANDLE gives 0 without a call.
int os_close_handle(os_handle handle);
// Exclusive lock of a byte range, failing at once when another handle (of
// this or another process) holds any part of it; unlocking releases this
// handle's lock. Offsets and lengths below 4 GiB. The handle needs write
// access (else OS_EBADF).
int os_lock_region(os_handle handle, uint32_t offset, uint32_t length);
int os_unlock_region(os_handle handle, uint32_t offset, uint32_t length);

// Reads the whole file into a new zeroed buffer of size + 1 bytes ending in
// a NUL, which the caller frees with std::free. An empty file gives 0, no
// buffer and size 0. An open failure, a size of 2 GiB or more, a read that
// ends before the size, or a failed allocation gives -1 with *buffer none
// and *size 0.
int os_read_file(const char* path, char** buffer, uint32_t* size);
// The same from an open handle's current position to the end of the file.
int os_read_handle(os_handle handle, char** buffer, uint32_t* size);

// 0 when the path names an existing file or directory, else -1.
int os_file_exists(const char* path);
// The size from stat, or -1.
int64_t os_file_size(const char* path);
// The C library's stat and fstat.
int os_stat(const char* path, struct stat* out);
int os_fstat(int descriptor, struct stat* out);
// Copies a file (contents and permission bits); with fail_if_exists an
// existing destination fails.
int os_copy_file(const char* destination, const char* source, int fail_if_exists);
// Deletes a file (not a directory).
int os_delete_file(const char* path);

// Sets the size of the descriptor's file without moving its position. A
// descriptor that is not open gives -1 (OS_EBADF); a size the platform
// refuses gives -1 with errno 1 (EPERM).
int os_ftruncate(int descriptor, int64_t size);
// Opens the path read-write, sets the size as os_ftruncate does, closes the
// descriptor on every path.
int os_truncate(const char* path, int64_t size);
// The C library's 64-bit seek: the new position, or -1.
int64_t os_lseek64(int descriptor, int64_t offset, int origin);

// Access and modification times (seconds since 1970); none sets both to now.
struct os_utimbuf {
  int64_t actime;
  int64_t modtime;
};
int os_utime(const char* path, const os_utimbuf* times);
// The whole seconds of times[0] become the access time and of times[1] the
// modification time; none sets both to now.
int os_utimes(const char* path, const os_time_value times[2]);

// Advisory lock of a descriptor's file (a lock on byte 0).
inline constexpr int OS_LOCK_SH = 1;
inline constexpr int OS_LOCK_EX = 2;
inline constexpr int OS_LOCK_NB = 4;
inline constexpr int OS_LOCK_UN = 8;
// Always releases this descriptor's lock first. With OS_LOCK_UN that is all
// (0; a release that fails gives -1). Otherwise OS_LOCK_SH or OS_LOCK_EX is
// required (else OS_EINVAL): takes a shared lock, or an exclusive one with
// OS_LOCK_EX, waiting for other holders unless OS_LOCK_NB is given (then a
// held lock fails with OS_EACCES). An exclusive lock needs a descriptor
// open for writing (else OS_EBADF).
int os_flock(int descriptor, int operation);

// The C library's formatted reading from a stream.
int os_fscanf(FILE* stream, const char* format, ...);
int os_vfscanf(FILE* stream, const char* format, va_list args);
