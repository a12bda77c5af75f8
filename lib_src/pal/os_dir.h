// Directories of the base library's operating-system layer. Failures give
// -1 with the calling thread's error number set (os_errno.h).
#pragma once

#include <cstddef>

// Creates one directory (OS_EEXIST when it exists, OS_ENOENT when its
// parent is missing).
int os_mkdir(const char* path);

// Creates the directory and every missing parent; an existing directory
// counts as created. Parents are found by cutting at the last '\' (or, in a
// path without one, the last '/'). The caller's text is the same afterwards
// (it is cut and mended while the call runs). -1 when a part cannot be
// created.
int os_mkdir_recursive(char* path);
// The same on a copy of a constant text (-1 when the copy cannot be made).
int os_mkdir_p(const char* path);
// Creates the parents of `path` (not `path` itself); a path without a
// separator gives 0.
int os_mkdir_parents(const char* path);
// The same on the caller's text, which keeps the cut: its last separator
// becomes a NUL.
int os_mkdir_parents_in_place(char* path);

// The C library's chdir.
int os_chdir(const char* path);
// The current directory into buffer (size bytes with the NUL): the buffer,
// or none for a missing buffer (OS_EINVAL) or one too small (OS_ERANGE).
char* os_getcwd(char* buffer, size_t size);
