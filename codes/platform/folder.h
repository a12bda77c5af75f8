// Folder creation with the result codes the framework expects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace plat {

// Creates the folder and every missing parent (path in Windows or native
// form; see MapWindowsPath). Returns 0 when it created the folder, 183
// (kErrorAlreadyExists) when the folder already existed, and another Windows
// error number otherwise: 267 when a file is in the way, 5 when access is
// denied, 3 for an empty or unusable path, ...
uint32_t CreateFolderTree(std::u16string_view path);

// The system's folder for temporary files (TMPDIR and the like on POSIX, the
// user's temporary folder on Windows); the system's fixed temporary folder
// when none is configured or it cannot be read. Never empty. Thread-safe.
std::filesystem::path TempFolder();

// Makes a new, empty folder `<TempFolder()>/<prefix>_XXXXXX` (six random
// letters and digits; `prefix` is UTF-8) and returns its path; empty when
// none can be made. On POSIX it is mkdtemp's (mode 0700); on Windows it takes
// the access rules of the user's temporary folder. Thread-safe.
std::filesystem::path NewTemporaryFolder(std::string_view prefix);

}  // namespace plat
