// Path texts and path limits of the base library's operating-system layer.
#pragma once

#include <cstddef>
#include <cstdint>

// The length of the layer's path buffers, with the NUL.
inline constexpr int OS_PATH_MAX = 260;

// The position in `path` after a drive prefix (a letter and ':') and after
// the last '/' or '\'; none for a missing path.
const char* os_basename(const char* path);

// The directory part of a path as a new text that the caller frees with
// std::free; none for a missing path (or a failed allocation). A drive
// prefix's ':' counts as a separator. No separator gives "." ("C:." after a
// drive prefix). Otherwise the text up to the last run of separators; when
// that run begins the text or follows the ':', one separator is kept:
// a/b/c -> a/b, a//b -> a, /a -> /, C:\a -> C:\, a/b/ -> a/b.
char* os_dirname(const char* path);

// Writes the last component of `path` (after its last '\') with each
// character in upper case and '.' as '_', at most n characters and a NUL.
// n below 1 writes the empty text. REQUIRES: destination holds n + 1 bytes
// (1 when n is below 1).
void os_path_to_identifier(char* destination, int n, const char* path);

// The absolute form of `path` (relative to the current directory, "." and
// ".." folded; the path need not exist) into `buffer`, which holds
// OS_PATH_MAX bytes. The buffer, or none when the path is missing or its
// absolute form and NUL would not fit (OS_EINVAL; the buffer is not written).
char* os_realpath(const char* path, char buffer[OS_PATH_MAX]);

// Fixed path limits by number: 1 -> 0, 2 -> 1, 3 -> 126, 4 -> 126,
// 5 -> 12, 6 -> 0, 7 -> 260, 8 -> 512, 9 -> -1 (error number unchanged);
// any other number gives -1 with OS_EINVAL. The path or descriptor is not
// looked at.
long os_pathconf(const char* path, int number);
long os_fpathconf(int descriptor, int number);

// 1 on an NT platform, else 0. The platform is asked once; the answer is
// kept in the platform word (512 on NT, 256 on others).
int os_is_nt();
// The platform word (512 or 256), asking the platform first when not yet
// known.
int os_platform_limit();
