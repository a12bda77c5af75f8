#pragma once
// Finding a running process by its executable name (stands in for a process snapshot walk).
// THREADS: every function may be called from any thread; each walk reads the process list anew.

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The full path of the executable of a running process that belongs to the calling user and
// whose executable file name (the last path element, compared case-sensitively) equals
// `exe_name`. Processes of other users, processes that end during the walk and processes whose
// executable cannot be read are skipped. When several match, the one nearest to the calling
// process in the process tree: the calling process itself, then its descendants (children
// first, then grandchildren and so on; ascending process id within a generation), then its
// ancestors (the parent first), then any other (ascending process id). A process whose parent
// cannot be read counts as no one's child. Returns nullopt when no such process runs. Does no
// allocation bounded by the peer: a path longer than `max_path` bytes counts as unreadable.
std::optional<std::string> FindNearestProcessExecutable(std::string_view exe_name, size_t max_path = 4096);

// The folder part of a path: everything before its last '\' or '/'; the empty text when the
// path holds neither.
std::string ParentFolderOf(std::string_view path);

}  // namespace plat
