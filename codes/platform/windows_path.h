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
std::filesystem::path NativeFilePath(std::string_view utf8_path);

// A path to open files with, from a UTF-8 name of this machine's form (no
// mapping): on Windows it holds the UTF-16 name, on POSIX the bytes as they
// stand. Every std::filesystem call and C++ stream of the system takes its
// path from here or from NativeFilePath; a path built from a narrow string
// would be read in the ANSI code page on Windows.
std::filesystem::path FilePathFromUtf8(std::string_view utf8_path);
// The UTF-8 name of a path (one listed from a folder, say): on Windows from
// its UTF-16 name, on POSIX the bytes as they stand. path.string() would
// give the ANSI code page on Windows, or throw on a character it lacks.
std::string FilePathToUtf8(const std::filesystem::path& path);

}  // namespace plat
