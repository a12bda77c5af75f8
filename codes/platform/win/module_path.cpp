#include <windows.h>

#include "platform/module_path.h"

#include <string>

namespace plat {
namespace {

// The file name of a loaded module (nullptr: the executable). The buffer
// grows until the whole name fits, up to the system's longest path.
std::u16string FileNameOfModule(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {  // a cut-off name fills the buffer exactly
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    }
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

}  // namespace

std::u16string ModulePathOf(const void* address) {
  if (address == nullptr) return {};
  HMODULE module = nullptr;
  // The module keeps its reference count: the caller's address holds it loaded.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  return FileNameOfModule(module);
}

std::u16string OwnModulePath() { return ModulePathOf(reinterpret_cast<const void*>(&OwnModulePath)); }

std::filesystem::path ExecutablePath() {
  const std::u16string path = FileNameOfModule(nullptr);
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
}

}  // namespace plat
