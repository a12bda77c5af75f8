// Clean-up of expired files in a folder (in practice the log folder).
#pragma once

#include <cstdint>
#include <string>

namespace base {

// Deletes the files directly in folder whose name contains name_part and
// whose extension (from the last dot) equals extension exactly, when their
// last write time is max_age_hours or more hours old. Of the files kept, the
// oldest are then deleted until their total size is at most max_total_bytes.
// Files that another holder has locked (the log file being written) are never
// deleted. Logs what it does at NOTICE; a file-system error ends the run with
// an ERROR line. Never throws.
void DeleteExpiredFiles(const std::u16string& folder, const std::u16string& name_part, const std::u16string& extension,
                        int32_t max_age_hours, uint64_t max_total_bytes);

}  // namespace base
