// Shared modules on POSIX: dlopen with RTLD_NOW | RTLD_LOCAL.
#include "platform/loadable_module.h"

#include <dlfcn.h>

namespace plat {

const char* SharedModuleSuffix() { return ".so"; }

bool ModuleMapped(const std::string& utf8_path) {
  // RTLD_NOLOAD finds a loaded module only, and counts one more use of it.
  void* handle = dlopen(utf8_path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

bool LoadableModule::Load(const std::string& utf8_path, std::string* error) {
  Unload();
  handle_ = dlopen(utf8_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    if (error != nullptr) *error = why != nullptr ? why : "dlopen failed";
    return false;
  }
  return true;
}

void* LoadableModule::Find(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

void LoadableModule::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace plat
