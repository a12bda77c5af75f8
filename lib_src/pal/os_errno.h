// Error numbers of the base library's operating-system layer.
//
// The layer reports a failure the POSIX way: the function returns -1 (or
// none) and leaves an error number behind. The numbers are the layer's own,
// not the host C library's: up to 41 they follow the Windows C runtime (36 is
// EDEADLK, 38 ENAMETOOLONG, 40 ENOSYS, 41 ENOTEMPTY), which differs from glibc
// from 35 on; the numbers for conditions that runtime lacks (sockets, links,
// media) are the layer's own additions. Code that calls a host function which
// fails maps the host's errno with os_errno_from_host() before storing it.
//
// The number lives in a per-thread word of the layer (os_errno()), separate
// from the C library's errno, so a number of this table is never read as a
// glibc number (strerror(40) on glibc would say "Too many levels of symbolic
// links", here 40 means "not implemented").
#pragma once

#include <cstdint>

// Numbers shared with the C runtimes.
inline constexpr int OS_EPERM = 1;
inline constexpr int OS_ENOENT = 2;
inline constexpr int OS_ESRCH = 3;
inline constexpr int OS_EINTR = 4;
inline constexpr int OS_EIO = 5;
inline constexpr int OS_ENXIO = 6;
inline constexpr int OS_E2BIG = 7;
inline constexpr int OS_ENOEXEC = 8;
inline constexpr int OS_EBADF = 9;
inline constexpr int OS_ECHILD = 10;
inline constexpr int OS_EAGAIN = 11;
inline constexpr int OS_ENOMEM = 12;
inline constexpr int OS_EACCES = 13;
inline constexpr int OS_EFAULT = 14;
inline constexpr int OS_EBUSY = 16;
inline constexpr int OS_EEXIST = 17;
inline constexpr int OS_EXDEV = 18;
inline constexpr int OS_ENODEV = 19;
inline constexpr int OS_ENOTDIR = 20;
inline constexpr int OS_EISDIR = 21;
inline constexpr int OS_EINVAL = 22;
inline constexpr int OS_ENFILE = 23;
inline constexpr int OS_EMFILE = 24;
inline constexpr int OS_ENOTTY = 25;
inline constexpr int OS_EFBIG = 27;
inline constexpr int OS_ENOSPC = 28;
inline constexpr int OS_ESPIPE = 29;
inline constexpr int OS_EROFS = 30;
inline constexpr int OS_EMLINK = 31;
inline constexpr int OS_EPIPE = 32;
inline constexpr int OS_EDOM = 33;
inline constexpr int OS_ERANGE = 34;

// Numbers of the Windows C runtime that glibc numbers differently.
inline constexpr int OS_EDEADLK = 36;
inline constexpr int OS_ENAMETOOLONG = 38;
inline constexpr int OS_ENOLCK = 39;
inline constexpr int OS_ENOSYS = 40;
inline constexpr int OS_ENOTEMPTY = 41;
// A chain of links too long shares the number of ENOSYS, as the socket
// layer's WSAELOOP does.
inline constexpr int OS_ELOOP = 40;

// The layer's own numbers (the same values as glibc's for these conditions).
inline constexpr int OS_EBADRQC = 56;  // invalid function
inline constexpr int OS_ENODATA = 61;  // no data (end of file, no address)
inline constexpr int OS_ENONET = 64;   // remote name not listed
inline constexpr int OS_EREMOTE = 66;
inline constexpr int OS_ENOLINK = 67;   // not connected to the remote
inline constexpr int OS_ECOMM = 70;     // pipe not connected
inline constexpr int OS_ENOTUNIQ = 76;  // duplicate name
inline constexpr int OS_EUSERS = 87;
inline constexpr int OS_ENOTSOCK = 88;
inline constexpr int OS_EDESTADDRREQ = 89;
inline constexpr int OS_EMSGSIZE = 90;
inline constexpr int OS_EPROTOTYPE = 91;
inline constexpr int OS_ENOPROTOOPT = 92;
inline constexpr int OS_EPROTONOSUPPORT = 93;
inline constexpr int OS_ESOCKTNOSUPPORT = 94;
inline constexpr int OS_EOPNOTSUPP = 95;
inline constexpr int OS_EPFNOSUPPORT = 96;
inline constexpr int OS_EAFNOSUPPORT = 97;
inline constexpr int OS_EADDRINUSE = 98;
inline constexpr int OS_EADDRNOTAVAIL = 99;
inline constexpr int OS_ENETDOWN = 100;
inline constexpr int OS_ENETUNREACH = 101;
inline constexpr int OS_ENETRESET = 102;
inline constexpr int OS_ECONNABORTED = 103;
inline constexpr int OS_ECONNRESET = 104;
inline constexpr int OS_ENOBUFS = 105;
inline constexpr int OS_EISCONN = 106;
inline constexpr int OS_ENOTCONN = 107;
inline constexpr int OS_ESHUTDOWN = 108;
inline constexpr int OS_ETOOMANYREFS = 109;
inline constexpr int OS_ETIMEDOUT = 110;
inline constexpr int OS_ECONNREFUSED = 111;
inline constexpr int OS_EHOSTDOWN = 112;
inline constexpr int OS_EHOSTUNREACH = 113;
inline constexpr int OS_EALREADY = 114;
inline constexpr int OS_EINPROGRESS = 115;
inline constexpr int OS_ESTALE = 116;  // also: a COM call failed
inline constexpr int OS_EDQUOT = 122;
inline constexpr int OS_ENOMEDIUM = 123;  // device not ready

// The calling thread's error number (0 at thread start).
int os_errno();
// Stores the calling thread's error number.
void os_set_errno(int number);

// The layer's number for a value of the host C library's errno. Values that
// both number alike are returned unchanged; 0 gives 0.
int os_errno_from_host(int host_errno);

// Translations of the platform's failure codes into the calling thread's
// error number (os_set_errno). Each always stores a number: codes that the
// tables do not list store 0.
//
// A Windows error code (2 file not found, 5 access denied, 183 already
// exists, ...).
void os_errno_from_win32(uint32_t code);
// A socket error code (10035 would block, 10061 refused, ...).
void os_errno_from_wsa(int code);
// A COM result: S_OK 0; S_FALSE, E_FAIL and E_UNEXPECTED OS_ESTALE;
// E_NOTIMPL OS_ENOSYS; E_PENDING OS_EBUSY; E_NOINTERFACE and E_INVALIDARG
// OS_EINVAL; E_POINTER and E_ABORT OS_EFAULT; E_ACCESSDENIED OS_EACCES;
// E_HANDLE OS_EBADF; E_OUTOFMEMORY OS_ENOMEM. Any other result is translated
// as the Windows error code in its low 16 bits.
void os_errno_from_hresult(uint32_t result);
