#include "platform/windows_path.h"

#include "platform/text_encoding.h"

namespace plat {

std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(MapWindowsPath(path)); }

std::string NativePath(std::string_view utf8_path) { return NativePath(Utf8ToUtf16(utf8_path)); }

}  // namespace plat
