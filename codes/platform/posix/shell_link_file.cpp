#include "platform/shell_link_file.h"

#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "platform/file_access.h"

namespace plat {
namespace {

constexpr uint32_t kHeaderSize = 76;
constexpr uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t kHasLinkTargetIdList = 0x01;
constexpr uint32_t kHasLinkInfo = 0x02;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x01;
constexpr uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr uint32_t kVolumeIdSize = 0x11;  // header and an empty label
constexpr size_t kMaxLinkFile = 64 * 1024;

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  out->resize(out->size() + 4);
  StoreLe32(out->data() + out->size() - 4, v);
}
void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->resize(out->size() + 2);
  StoreLe16(out->data() + out->size() - 2, v);
}

// The NUL-terminated text at `at`, ending before `end`; false when it has no
// NUL there.
bool TextAt(const std::vector<uint8_t>& data, size_t at, size_t end, std::string* out) {
  if (at >= end) return false;
  const void* nul = std::memchr(data.data() + at, 0, end - at);
  if (nul == nullptr) return false;
  size_t length = static_cast<const uint8_t*>(nul) - (data.data() + at);
  out->assign(reinterpret_cast<const char*>(data.data() + at), length);
  return true;
}

}  // namespace

uint32_t SaveShellLink(const char* file, const char* target) {
  if (file == nullptr || target == nullptr) return kComInvalidArg;
  size_t target_length = std::strlen(target);
  if (target_length == 0 || target_length > kShellLinkMaxTarget) return kComInvalidArg;

  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + 64 + target_length);
  PutU32(&out, kHeaderSize);
  out.insert(out.end(), kLinkClsid, kLinkClsid + 16);
  PutU32(&out, kHasLinkInfo);
  PutU32(&out, 0x20);            // file attributes: archive
  for (int i = 0; i < 3; ++i) {  // creation, access and write times
    PutU32(&out, 0);
    PutU32(&out, 0);
  }
  PutU32(&out, 0);  // file size
  PutU32(&out, 0);  // icon index
  PutU32(&out, 1);  // show normally
  PutU16(&out, 0);  // hot key
  PutU16(&out, 0);
  PutU32(&out, 0);
  PutU32(&out, 0);

  const uint32_t base_path_offset = kLinkInfoHeaderSize + kVolumeIdSize;
  const uint32_t suffix_offset = base_path_offset + static_cast<uint32_t>(target_length) + 1;
  const uint32_t info_size = suffix_offset + 1;
  PutU32(&out, info_size);
  PutU32(&out, kLinkInfoHeaderSize);
  PutU32(&out, kVolumeIdAndLocalBasePath);
  PutU32(&out, kLinkInfoHeaderSize);  // volume id
  PutU32(&out, base_path_offset);
  PutU32(&out, 0);  // no network link
  PutU32(&out, suffix_offset);
  PutU32(&out, kVolumeIdSize);
  PutU32(&out, 3);     // a fixed drive
  PutU32(&out, 0);     // serial number
  PutU32(&out, 0x10);  // label offset
  out.push_back(0);    // empty label
  out.insert(out.end(), target, target + target_length);
  out.push_back(0);
  out.push_back(0);  // empty common path suffix
  PutU32(&out, 0);   // terminal block

  FileHandle handle = OpenFile(file, kFileAccessWrite, FileDisposition::kCreateAlways, false);
  if (handle == kInvalidFileHandle) return ComResultFromWindows(LastFileError());
  int64_t written = WriteFile(handle, out.data(), out.size());
  uint32_t result = kComOk;
  if (written != static_cast<int64_t>(out.size())) {
    result = ComResultFromWindows(written < 0 ? LastFileError() : 112);
  }
  if (!CloseFile(handle) && result == kComOk) result = ComResultFromWindows(LastFileError());
  return result;
}

namespace {

// The link held by an open file, read from its start.
uint32_t LoadFromHandle(FileHandle file, std::string* target) {
  if (SeekFile(file, 0, 0) != 0) return kComAccessDenied;
  std::vector<uint8_t> data(kMaxLinkFile);
  size_t size = 0;
  while (size < data.size()) {
    int64_t n = ReadFile(file, data.data() + size, data.size() - size);
    if (n < 0) return kComAccessDenied;
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  data.resize(size);

  if (size < kHeaderSize || LoadLe32(&data[0]) != kHeaderSize || std::memcmp(&data[4], kLinkClsid, 16) != 0) {
    return kComFail;
  }
  const uint32_t flags = LoadLe32(&data[20]);
  size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    if (at + 2 > size) return kComFail;
    size_t list_size = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
    at += 2 + list_size;
    if (at > size) return kComFail;
  }
  if (!(flags & kHasLinkInfo)) return kComOk;  // no local path
  if (at + kLinkInfoHeaderSize > size) return kComFail;
  const uint32_t info_size = LoadLe32(&data[at]);
  const uint32_t info_header = LoadLe32(&data[at + 4]);
  if (info_size < kLinkInfoHeaderSize || info_size > size - at || info_header < kLinkInfoHeaderSize ||
      info_header > info_size) {
    return kComFail;
  }
  const size_t info_end = at + info_size;
  if (!(LoadLe32(&data[at + 8]) & kVolumeIdAndLocalBasePath)) return kComOk;
  const uint32_t base_offset = LoadLe32(&data[at + 16]);
  const uint32_t suffix_offset = LoadLe32(&data[at + 24]);
  std::string base;
  std::string suffix;
  if (!TextAt(data, at + base_offset, info_end, &base)) return kComFail;
  if (suffix_offset != 0 && !TextAt(data, at + suffix_offset, info_end, &suffix)) return kComFail;
  std::string whole = base + suffix;
  if (whole.size() > kShellLinkMaxTarget) return kComFail;
  *target = std::move(whole);
  return kComOk;
}

}  // namespace

uint32_t LoadShellLink(const char* file, std::string* target) {
  if (file == nullptr || target == nullptr) return kComInvalidArg;
  target->clear();
  FileHandle handle = OpenFile(file, kFileAccessRead, FileDisposition::kOpenExisting, false);
  if (handle == kInvalidFileHandle) return ComResultFromWindows(LastFileError());
  uint32_t result = LoadFromHandle(handle, target);
  CloseFile(handle);
  return result;
}

}  // namespace plat
