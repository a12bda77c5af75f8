#include "platform/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <system_error>

#include "platform/text_encoding.h"

namespace plat {

std::u16string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return Utf8ToUtf16(info.dli_fname);
  return Utf8ToUtf16(resolved);
}

std::u16string OwnModulePath() { return ModulePathOf(reinterpret_cast<const void*>(&OwnModulePath)); }

std::filesystem::path ExecutablePath() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe;
}

}  // namespace plat
