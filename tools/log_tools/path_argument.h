// The log tools' file arguments as paths.
// THREADS: any thread may call; no state is kept.
#pragma once

#include <filesystem>
#include <string>

namespace log_tools {

// The program argument argv[index] as a path: the bytes as they stand on
// POSIX; on Windows the argument of the process's UTF-16 command line, so a
// name outside the ANSI code page arrives whole.
std::filesystem::path PathArgument(char** argv, int index);

// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace log_tools
