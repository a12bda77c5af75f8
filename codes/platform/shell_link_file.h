// Shell-link (".lnk") files: the stand-in for the shell's link object,
// which saves a target path into a link file and reads it back.
//
// The file is a shell link as Windows writes one: a 76-byte header (its
// first 32-bit value is 76), no item list, and a link-info block holding
// the target as a local base path. Results are COM results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_access.h"

namespace plat {

inline constexpr uint32_t kComOk = 0;
inline constexpr uint32_t kComFail = 0x80004005u;          // E_FAIL
inline constexpr uint32_t kComAccessDenied = 0x80070005u;  // E_ACCESSDENIED
inline constexpr uint32_t kComInvalidArg = 0x80070057u;    // E_INVALIDARG
// A COM result that carries a Windows error code.
constexpr uint32_t ComResultFromWindows(uint32_t code) { return code == 0 ? kComOk : (0x80070000u | (code & 0xFFFFu)); }

// The longest target a link holds, in characters.
inline constexpr size_t kShellLinkMaxTarget = 260;

// Writes a link file at `file` (created or replaced) whose target is
// `target` (1 to kShellLinkMaxTarget characters, else kComInvalidArg). A
// file that cannot be written gives the Windows error as a COM result
// (0x80070003 for a missing folder, 0x80070005 for access denied, ...).
uint32_t SaveShellLink(const char* file, const char* target);

// Reads the link held by an open file from its start. kComOk and the
// target in *target (possibly empty, when the link holds no local path);
// kComFail when the file is not a well-formed shell link or its target is
// longer than kShellLinkMaxTarget; kComAccessDenied when it cannot be read.
// Reads at most 64 KiB.
uint32_t LoadShellLink(FileHandle file, std::string* target);

}  // namespace plat
