// Folder creation with the result codes the framework expects.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

// Creates the folder and every missing parent (path in Windows or native
// form; see MapWindowsPath). Returns 0 when it created the folder, 183
// (kErrorAlreadyExists) when the folder already existed, and another Windows
// error number otherwise: 267 when a file is in the way, 5 when access is
// denied, 3 for an empty or unusable path, ...
uint32_t CreateFolderTree(std::u16string_view path);

}  // namespace plat
