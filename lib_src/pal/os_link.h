// Symbolic links of the base library's operating-system layer, kept as
// shell shortcut files: the link "a/b" is the file "a/b.lnk", which stores
// the target path.
//
// Every call leaves the calling thread's error number (os_errno.h): 0 on
// success.
#pragma once

#include <cstddef>

// The longest link target in characters (the text buffers of these calls
// hold it and a NUL).
inline constexpr int OS_LINK_MAX = 260;

// Writes the shortcut file "<link_path>.lnk" holding `target`. 1 on
// success; 0 on failure: a target of 261 or more characters or a link path
// of more than 256 gives OS_ENAMETOOLONG; a file that cannot be written
// gives the platform's reason (OS_ENOENT for a missing folder, ...).
int os_create_link(const char* target, const char* link_path);
// os_create_link as 0 or -1; on failure the error number is the one that
// os_create_link left (never 0).
int os_symlink(const char* target, const char* link_path);
int os_link(const char* target, const char* link_path);

// Replaces `path` with the target of its shortcut. The shortcut file is
// `path` followed by ".lnk" unless `path` already ends in ".lnk"; when that
// file is missing and `path` itself is a file, `path` itself is read. An
// empty path gives 1 at once. 1 on success; 0 on failure with OS_EINVAL
// when the file is not a shortcut (or holds an empty target) or no such
// file exists, else the platform's reason. REQUIRES: path is a buffer of
// OS_LINK_MAX + 1 bytes holding a NUL-terminated text.
int os_read_link(char* path);

// Follows a chain of shortcuts from `path`, replacing it with each target.
// 0 when the chain ends at a path that is not a shortcut after at least one
// link, -1 otherwise: a path that is no link at all gives OS_EINVAL, a
// chain of more than 11 steps OS_ELOOP. REQUIRES: as os_read_link.
int os_resolve_links(char* path);

// The end of the chain of shortcuts from `path` into `buffer` with its NUL:
// its length, or -1 (OS_ENAMETOOLONG for a path of 261 or more characters
// or a result and NUL that do not fit `size`; else os_resolve_links's
// reason).
int os_readlink(const char* path, char* buffer, size_t size);
