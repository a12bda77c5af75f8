// The file version that a file (a module or a program) carries.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

// Reads the four-part file version of the file at `path` (Windows or native form; see
// MapWindowsPath) into `parts`, major first. On Windows it is the fixed file version of the
// file's VERSIONINFO resource; on POSIX, where files have no resources, it is the marked record
// that a module defines with QEL_DEFINE_FILE_VERSION (util/version_number.h), found anywhere in
// the file. Returns false, leaving `parts` untouched, when the file cannot be read or carries no
// version. Thread-safe; reads the file, so never on the host's frame.
bool ReadFileVersion(std::u16string_view path, uint16_t (&parts)[4]);

}  // namespace plat
