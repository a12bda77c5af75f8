// Four-part version numbers read from a file's version resource.
//
// On Windows a file's version resource is its VERSIONINFO resource (a module's .rc file). On
// POSIX, where files have no resources, it is a FileVersionResource record placed anywhere in
// the file (a module defines one with QEL_DEFINE_FILE_VERSION); GetFileVersion finds it by its
// marker (plat::ReadFileVersion).
#pragma once

#include <cstdint>
#include <string>

namespace ulbo_dvq::common {

struct VersionNumber {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
};

// Reads the version resource of the file at `utf8_path`. Returns false, leaving `out`
// untouched, when the path is not valid UTF-8, the file cannot be read or holds no resource.
bool GetFileVersion(const std::string& utf8_path, VersionNumber& out);

// "major.minor.build.revision" in decimal.
std::string FormatVersion(const VersionNumber& version);

// -1 when `a` is lower, 1 when higher, 0 when equal; parts compared major first.
int CompareVersion(const VersionNumber& a, const VersionNumber& b);
bool VersionLess(const VersionNumber& a, const VersionNumber& b);
bool VersionGreater(const VersionNumber& a, const VersionNumber& b);

// The version resource as it is stored in a file: a 16-byte marker, then the four parts as
// little-endian u16.
struct FileVersionResource {
  unsigned char marker[16];
  uint16_t parts[4];
};

}  // namespace ulbo_dvq::common

// Defines the version resource of the module that this appears in (once per module). On
// Windows the module's VERSIONINFO resource says it, and this defines nothing.
#ifdef _WIN32
#define QEL_DEFINE_FILE_VERSION(MAJOR, MINOR, BUILD, REVISION) static_assert(true)
#else
#define QEL_DEFINE_FILE_VERSION(MAJOR, MINOR, BUILD, REVISION)                                                 \
  extern "C" __attribute__((used)) const ::ulbo_dvq::common::FileVersionResource qel_file_version_resource = { \
      {'Q', 'E', 'L', '-', 'V', 'E', 'R', 'S', 'I', 'O', 'N', '-', 'R', 'E', 'S', '\x01'},                     \
      {MAJOR, MINOR, BUILD, REVISION}}
#endif
