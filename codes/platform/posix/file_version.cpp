// File versions on POSIX: a module's version is a record placed anywhere in the file, a 16-byte
// marker followed by the four parts as little-endian u16 (QEL_DEFINE_FILE_VERSION writes it).
#include "platform/file_version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/windows_path.h"

namespace plat {
namespace {

constexpr size_t kMarkerSize = 16;
constexpr size_t kRecordSize = kMarkerSize + 8;
constexpr uint64_t kMaxScannedBytes = 512ull << 20;

// The marker is kept masked, so this reader's own code never holds it in plain form and a
// scan of the module finds only the record itself.
void Marker(unsigned char (&out)[kMarkerSize]) {
  static const unsigned char kMasked[kMarkerSize] = {
      'Q' ^ 0x5A, 'E' ^ 0x5A, 'L' ^ 0x5A, '-' ^ 0x5A, 'V' ^ 0x5A, 'E' ^ 0x5A, 'R' ^ 0x5A, 'S' ^ 0x5A,
      'I' ^ 0x5A, 'O' ^ 0x5A, 'N' ^ 0x5A, '-' ^ 0x5A, 'R' ^ 0x5A, 'E' ^ 0x5A, 'S' ^ 0x5A, 0x01 ^ 0x5A};
  volatile unsigned char mask = 0x5A;
  for (size_t i = 0; i < kMarkerSize; ++i) out[i] = static_cast<unsigned char>(kMasked[i] ^ mask);
}

}  // namespace

bool ReadFileVersion(std::u16string_view path, uint16_t (&parts)[4]) {
  const std::string native = NativePath(path);
  std::FILE* file = OpenFileStream(native.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char marker[kMarkerSize];
  Marker(marker);
  // Scan in chunks; each chunk keeps the last kRecordSize - 1 bytes of the one before, so a
  // record that straddles two reads is still seen whole.
  std::vector<unsigned char> buffer(1 << 16);
  size_t kept = 0;
  uint64_t scanned = 0;
  bool found = false;
  uint16_t read[4] = {};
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
      for (int i = 0; i < 4; ++i) read[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
      found = true;
      break;
    }
    kept = filled < kRecordSize - 1 ? filled : kRecordSize - 1;
    std::memmove(buffer.data(), buffer.data() + filled - kept, kept);
  }
  std::fclose(file);
  if (found) std::memcpy(parts, read, sizeof read);
  return found;
}

}  // namespace plat
