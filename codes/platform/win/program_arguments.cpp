#include "platform/program_arguments.h"

#include <cstring>

#include <stdlib.h>  // __argc, __argv
#include <windows.h>
// After <windows.h>:
// clang-format off
#include <shellapi.h>
// clang-format on

#include "platform/win/wide_names.h"

namespace plat {
namespace {

// Whether argc and argv hold the C runtime's own reading of the command line (main's arguments
// are a copy of it, so the texts are compared, not the pointers).
bool IsRuntimeArguments(int argc, char** argv) {
  if (argc != __argc || argv == nullptr || __argv == nullptr) return false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr || __argv[i] == nullptr || std::strcmp(argv[i], __argv[i]) != 0) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = IsRuntimeArguments(argc, argv) ? CommandLineToArgvW(GetCommandLineW(), &count) : nullptr;
  if (wide != nullptr && count == argc) {
    arguments.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(win::NarrowName(wide[i]));
  } else {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }
  if (wide != nullptr) LocalFree(wide);
  return arguments;
}

}  // namespace plat
