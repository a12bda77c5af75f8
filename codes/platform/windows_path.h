// Turns the Windows-style paths that the system uses (".\kemb.cfg",
// "C:\lmdebug.txt", "{}\cache_data_{}.dat") into paths of this machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plat {

// On POSIX: every '\' becomes '/', and a leading drive root ("C:\" or "C:/",
// any letter) becomes the folder named by the environment variable
// QEL_DRIVE_ROOT (default "/") followed by '/'; other text is kept as it
// stands. On Windows the paths are native: the text is kept as it stands.
std::u16string MapWindowsPath(std::u16string_view path);
// The same, as a UTF-8 path for the C library and std::filesystem.
std::string NativePath(std::u16string_view path);
std::string NativePath(std::string_view utf8_path);
// The same, as a path to open files with: on Windows it holds the UTF-16
// name (a UTF-8 narrow name would be read in the system's code page), on
// POSIX the UTF-8 one.
std::filesystem::path NativeFilePath(std::u16string_view path);

}  // namespace plat
