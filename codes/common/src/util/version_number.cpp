#include "util/version_number.h"

#include <fmt/format.h>

#include "platform/file_version.h"
#include "util/utility.h"

namespace ulbo_dvq::common {

bool GetFileVersion(const std::string& utf8_path, VersionNumber& out) {
  std::u16string wide;
  if (!Utf8ToWide(utf8_path, wide)) return false;
  uint16_t parts[4];
  if (!plat::ReadFileVersion(wide, parts)) return false;
  out.major = parts[0];
  out.minor = parts[1];
  out.build = parts[2];
  out.revision = parts[3];
  return true;
}

std::string FormatVersion(const VersionNumber& v) {
  return fmt::format("{}.{}.{}.{}", v.major, v.minor, v.build, v.revision);
}

int CompareVersion(const VersionNumber& a, const VersionNumber& b) {
  const uint16_t pa[4] = {a.major, a.minor, a.build, a.revision};
  const uint16_t pb[4] = {b.major, b.minor, b.build, b.revision};
  for (int i = 0; i < 4; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

bool VersionLess(const VersionNumber& a, const VersionNumber& b) { return CompareVersion(a, b) < 0; }
bool VersionGreater(const VersionNumber& a, const VersionNumber& b) { return CompareVersion(a, b) > 0; }

}  // namespace ulbo_dvq::common
