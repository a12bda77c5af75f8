// Shell-link (".lnk") files: a target path saved into a link file and read
// back. On Windows through the shell's link object (IShellLinkW with
// IPersistFile, COM initialised for the call on the calling thread); on
// POSIX a writer and reader of the format of our own: a 76-byte header (its
// first 32-bit value is 76), no item list, and a link-info block holding the
// target as a local base path. Results are COM results. Paths and targets
// are UTF-8. Any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

inline constexpr uint32_t kComOk = 0;
inline constexpr uint32_t kComFail = 0x80004005u;          // E_FAIL
inline constexpr uint32_t kComAccessDenied = 0x80070005u;  // E_ACCESSDENIED
inline constexpr uint32_t kComInvalidArg = 0x80070057u;    // E_INVALIDARG
// The shell's link object, or one of its interfaces, cannot be had
// (REGDB_E_CLASSNOTREG; Windows only).
inline constexpr uint32_t kComNoLinkObject = 0x80040154u;
// A COM result that carries a Windows error code.
constexpr uint32_t ComResultFromWindows(uint32_t code) { return code == 0 ? kComOk : (0x80070000u | (code & 0xFFFFu)); }

// The longest target a link holds, in characters.
inline constexpr size_t kShellLinkMaxTarget = 260;

// Writes a link file at `file` (created or replaced) whose target is
// `target` (1 to kShellLinkMaxTarget bytes, else kComInvalidArg; on Windows
// also at most MAX_PATH - 1 UTF-16 characters, the link object's own limit,
// else 0x800700CE, the name too long). A file
// that cannot be written gives the Windows error as a COM result
// (0x80070003 for a missing folder, 0x80070005 for access denied, ...).
// Windows keeps a relative target as the full path it names from the
// current folder; POSIX keeps it as given.
uint32_t SaveShellLink(const char* file, const char* target);

// Reads the link file `file`. kComOk and the target in *target (possibly
// empty, when the link holds no local path); kComFail when the file is not a
// well-formed shell link (Windows: the shell's own result for a file it
// cannot read as one, which may be another failure) or its target is longer
// than kShellLinkMaxTarget bytes; kComAccessDenied when it cannot be read.
// POSIX reads at most 64 KiB.
uint32_t LoadShellLink(const char* file, std::string* target);

}  // namespace plat
