// On Windows the system's paths are this machine's paths: a drive root is
// real and both separators work, so the mapping keeps the text as it stands.
#include "platform/windows_path.h"

#include "platform/text_encoding.h"

namespace plat {

std::u16string MapWindowsPath(std::u16string_view path) { return std::u16string(path); }

std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(path); }

std::string NativePath(std::string_view utf8_path) { return std::string(utf8_path); }

}  // namespace plat
