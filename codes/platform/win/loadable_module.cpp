// Shared modules on Windows: LoadLibraryW with the wide path, GetProcAddress, FreeLibrary.
#include <windows.h>

#include "platform/loadable_module.h"

#include <string>

#include "platform/win/wide_names.h"

namespace plat {

const char* SharedModuleSuffix() { return ".dll"; }

bool ModuleMapped(const std::string& utf8_path) {
  return GetModuleHandleW(win::WideName(utf8_path).c_str()) != nullptr;
}

bool LoadableModule::Load(const std::string& utf8_path, std::string* error) {
  Unload();
  HMODULE module = LoadLibraryW(win::WideName(utf8_path).c_str());
  if (module == nullptr) {
    if (error != nullptr) *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return false;
  }
  handle_ = module;
  return true;
}

void* LoadableModule::Find(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void LoadableModule::Unload() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace plat
