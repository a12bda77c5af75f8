// Emulated user and group identities and the user name of the base
// library's operating-system layer. The identities are words of the layer,
// each starting at 42; they change nothing in the system. Safe to call from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t os_getuid();
int32_t os_geteuid();
int32_t os_getgid();
int32_t os_getegid();

// Store the id; -1 is refused with OS_EINVAL (the id stays).
int os_setuid(int32_t id);
int os_seteuid(int32_t id);
int os_setgid(int32_t id);
int os_setegid(int32_t id);
// Store each of the two ids that is not -1; 0.
int os_setreuid(int32_t real, int32_t effective);
int os_setregid(int32_t real, int32_t effective);

// The environment variable "USERNAME", or none.
const char* os_getenv_username();
// Copies the user name into buffer (9 bytes): the buffer, or none when
// "USERNAME" is not set (OS_ENOSYS), holds more than 8 characters
// (OS_ENOMEM), or the buffer is missing (OS_EINVAL).
char* os_cuserid(char* buffer);
// The same into a buffer of `size` bytes, which must hold the name and its
// NUL (else OS_ENOMEM). 0 or -1.
int os_getlogin_r(char* buffer, size_t size);
