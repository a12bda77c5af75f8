// Turns the Windows-style paths that the system uses (".\kemb.cfg",
// "C:\lmdebug.txt", "{}\cache_data_{}.dat") into paths of this machine.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Every '\' becomes '/'. A leading drive root ("C:\" or "C:/", any letter)
// becomes the folder named by the environment variable QEL_DRIVE_ROOT
// (default "/") followed by '/'. Other text is kept as it stands.
std::u16string MapWindowsPath(std::u16string_view path);
// The same, as a UTF-8 path for the C library and std::filesystem.
std::string NativePath(std::u16string_view path);
std::string NativePath(std::string_view utf8_path);

}  // namespace plat
