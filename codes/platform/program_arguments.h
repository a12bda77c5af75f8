// A program's command-line arguments as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The arguments of the running program, argv[0] first, as UTF-8. On POSIX
// they are argv's bytes as they stand; on Windows they are read from the
// process's UTF-16 command line (CommandLineToArgvW), so a name outside the
// ANSI code page arrives whole, when argv holds the C runtime's own reading
// of the command line (main's); another vector, or a command line that
// cannot be split into argc arguments, is taken as it stands. Pass main's argc and argv.
// Thread-safe.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace plat
