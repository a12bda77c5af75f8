#include "path_argument.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>:
// clang-format off
#include <shellapi.h>
// clang-format on
#endif

namespace log_tools {

#ifdef _WIN32

std::filesystem::path PathArgument(char** argv, int index) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::filesystem::path path;
  if (wide != nullptr && index < count) {
    path = std::filesystem::path(std::wstring(wide[index]));
  } else {
    path = std::filesystem::path(argv[index]);  // the ANSI code page's reading
  }
  if (wide != nullptr) LocalFree(wide);
  return path;
}

#else

std::filesystem::path PathArgument(char** argv, int index) { return std::filesystem::path(argv[index]); }

#endif

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace log_tools
