#include "platform/process_snapshot.h"

namespace plat {

std::string ParentFolderOf(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return std::string();
  return std::string(path.substr(0, sep));
}

}  // namespace plat
