#include "util/version_number.h"

#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <string_view>
#include <vector>

#include "platform/file_access.h"
#include "util/path_op.h"
#include "util/utility.h"

namespace ulbo_dvq::common {

namespace {

constexpr size_t kMarkerSize = sizeof(FileVersionResource::marker);
constexpr size_t kRecordSize = kMarkerSize + 8;
constexpr uint64_t kMaxScannedBytes = 512ull << 20;

// The marker is kept masked, so this reader's own code never holds it in plain form and a
// scan of the module finds only the resource itself.
void Marker(unsigned char (&out)[kMarkerSize]) {
  static const unsigned char kMasked[kMarkerSize] = {
      'Q' ^ 0x5A, 'E' ^ 0x5A, 'L' ^ 0x5A, '-' ^ 0x5A, 'V' ^ 0x5A, 'E' ^ 0x5A, 'R' ^ 0x5A, 'S' ^ 0x5A,
      'I' ^ 0x5A, 'O' ^ 0x5A, 'N' ^ 0x5A, '-' ^ 0x5A, 'R' ^ 0x5A, 'E' ^ 0x5A, 'S' ^ 0x5A, 0x01 ^ 0x5A};
  volatile unsigned char mask = 0x5A;
  for (size_t i = 0; i < kMarkerSize; ++i) out[i] = static_cast<unsigned char>(kMasked[i] ^ mask);
}

}  // namespace

bool GetFileVersion(const std::string& utf8_path, VersionNumber& out) {
  std::u16string wide;
  if (!Utf8ToWide(utf8_path, wide)) return false;
  const std::string native = ToNativePath(std::u16string_view(wide));
  std::FILE* file = plat::OpenFileStream(native.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char marker[kMarkerSize];
  Marker(marker);
  // Scan in chunks; each chunk keeps the last kRecordSize - 1 bytes of the one before, so a
  // record that straddles two reads is still seen whole.
  std::vector<unsigned char> buffer(1 << 16);
  size_t kept = 0;
  uint64_t scanned = 0;
  bool found = false;
  VersionNumber version;
  while (!found && scanned < kMaxScannedBytes) {
    const size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file);
    if (got == 0) break;
    scanned += got;
    const size_t filled = kept + got;
    const std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), filled);
    const std::string_view wanted(reinterpret_cast<const char*>(marker), kMarkerSize);
    const size_t at = chunk.find(wanted);
    if (at != std::string_view::npos && at + kRecordSize <= filled) {
      const unsigned char* p = &buffer[at + kMarkerSize];
      version.major = static_cast<uint16_t>(p[0] | p[1] << 8);
      version.minor = static_cast<uint16_t>(p[2] | p[3] << 8);
      version.build = static_cast<uint16_t>(p[4] | p[5] << 8);
      version.revision = static_cast<uint16_t>(p[6] | p[7] << 8);
      found = true;
      break;
    }
    kept = filled < kRecordSize - 1 ? filled : kRecordSize - 1;
    std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
  }
  std::fclose(file);
  if (found) out = version;
  return found;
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
