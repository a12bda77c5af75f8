#include "platform/windows_path.h"

#include <cstdlib>

#include "platform/text_encoding.h"

namespace plat {
namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

std::u16string MapWindowsPath(std::u16string_view path) {
  std::u16string out;
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) {
    const char* root = std::getenv("QEL_DRIVE_ROOT");
    std::u16string base = Utf8ToUtf16(root && *root ? root : "/");
    while (!base.empty() && base.back() == u'/') base.pop_back();
    out = base + u'/';
    path.remove_prefix(3);
  }
  for (char16_t c : path) out.push_back(c == u'\\' ? u'/' : c);
  return out;
}

std::filesystem::path NativeFilePath(std::u16string_view path) { return std::filesystem::path(NativePath(path)); }

std::filesystem::path NativeFilePath(std::string_view utf8_path) {
  return std::filesystem::path(NativePath(utf8_path));
}

std::filesystem::path FilePathFromUtf8(std::string_view utf8_path) {
  return std::filesystem::path(std::string(utf8_path));
}

std::string FilePathToUtf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace plat
