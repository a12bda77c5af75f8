// The path of the loaded file (shared module or executable) that holds code,
// and of the running program's executable.
#pragma once

#include <filesystem>
#include <string>

namespace plat {

// The absolute, symlink-free path of the file that contains address (an
// address of a function or object in that file). Empty when it cannot be
// found.
std::u16string ModulePathOf(const void* address);
// The path of the file that holds the platform layer itself (in the plugin:
// qel_helper.so; in a test: the test program).
std::u16string OwnModulePath();
// The absolute path of the running program's executable file (the host
// program, not the plugin). Empty when it cannot be read. Thread-safe.
std::filesystem::path ExecutablePath();

}  // namespace plat
