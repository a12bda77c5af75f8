// On Windows the system's paths are this machine's paths: a drive root is
// real and both separators work, so the mapping keeps the text as it stands.
#include "platform/windows_path.h"

#include <string>

#include "platform/text_encoding.h"

namespace plat {

std::u16string MapWindowsPath(std::u16string_view path) { return std::u16string(path); }

// From the wide name, so the system gets every character as it stands.
std::filesystem::path NativeFilePath(std::u16string_view path) {
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
}

std::filesystem::path NativeFilePath(std::string_view utf8_path) { return NativeFilePath(Utf8ToUtf16(utf8_path)); }

// The system's paths are this machine's: the native path of the name as it stands.
std::filesystem::path FilePathFromUtf8(std::string_view utf8_path) { return NativeFilePath(utf8_path); }

std::string FilePathToUtf8(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace plat
