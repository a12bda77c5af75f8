// On Windows the system's paths are this machine's paths: a drive root is
// real and both separators work, so the mapping keeps the text as it stands.
#include "platform/windows_path.h"

#include <string>

namespace plat {

std::u16string MapWindowsPath(std::u16string_view path) { return std::u16string(path); }

// From the wide name, so the system gets every character as it stands.
std::filesystem::path NativeFilePath(std::u16string_view path) {
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
}

}  // namespace plat
