// The process's console, for the logger's console mode.
#pragma once

namespace plat {

enum class ConsoleOpening {
  kKept,         // the process had a console or a standard output already: nothing changed
  kCreated,      // a new console was made and standard output now writes to it
  kUnreachable,  // a new console was made but standard output could not be reopened on it
};

// Gives the process a console when it has none (a program without a console window, such as
// the game the plugin runs in) and reopens standard output ("CONOUT$", mode "w") on it, so
// that what is written to standard output shows there. When the process already has one, or
// when no console can be made, standard output is left as it is. On POSIX there is no console
// to make: standard output stays where the process's owner put it (kKept). Call it from one
// thread while nothing else writes to standard output.
ConsoleOpening OpenProcessConsole();

}  // namespace plat
