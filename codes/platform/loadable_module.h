// Loading a shared module (a .so on POSIX, a .dll on Windows) at run time and finding the
// functions it exports by name. Used by the stand-in host to load the plugin.
#pragma once

#include <string>

namespace plat {

// The file name suffix of a shared module on this system: ".so" or ".dll".
const char* SharedModuleSuffix();

// True while a module loaded from `utf8_path` is mapped in this process, by whatever load; an
// unloaded module that the system keeps (pinned, or with work pending) still counts.
bool ModuleMapped(const std::string& utf8_path);

// One loaded module. Not thread-safe; the owner loads, looks up and unloads from one thread.
class LoadableModule {
 public:
  LoadableModule() = default;
  ~LoadableModule() { Unload(); }
  LoadableModule(const LoadableModule&) = delete;
  LoadableModule& operator=(const LoadableModule&) = delete;

  // Loads the module at `utf8_path` (unloading one held before), resolving all its symbols now.
  // False, with the system's reason in `error` (when not null), when it cannot be loaded.
  bool Load(const std::string& utf8_path, std::string* error);
  // The address of the exported function or object `name`, or null (also when nothing is loaded).
  void* Find(const char* name) const;
  // Unloads the module; nothing of it may be used afterwards. Nothing when none is loaded.
  void Unload();
  bool loaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace plat
