#include "platform/mapped_file.h"

#include "platform/win/wide_names.h"

namespace plat {
namespace {

HANDLE FileOf(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle.value()); }

}  // namespace

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& native_path, std::size_t size) {
  Close();
  if (size == 0) return false;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!native_path.empty()) {
    file = CreateFileW(win::WideName(native_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER current{};
    if (!GetFileSizeEx(file, &current)) {
      CloseHandle(file);
      return false;
    }
    // Moving the end of a (not sparse) file allocates its clusters now, so a
    // full disk fails here and not at a store into the mapping, which would
    // raise an in-page error.
    if (static_cast<uint64_t>(current.QuadPart) < size) {
      LARGE_INTEGER end;
      end.QuadPart = static_cast<LONGLONG>(size);
      if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        CloseHandle(file);
        return false;
      }
    }
  }
  // A section without a file is backed by the page file, whose space is
  // committed when the section is made.
  const uint64_t length = size;
  HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(length >> 32),
                                      static_cast<DWORD>(length), nullptr);
  if (section == nullptr) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return false;
  }
  void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  // The view keeps the section alive.
  CloseHandle(section);
  if (view == nullptr) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return false;
  }
  data_ = static_cast<uint8_t*>(view);
  size_ = size;
  if (file != INVALID_HANDLE_VALUE) file_ = NativeHandle(reinterpret_cast<intptr_t>(file));
  return true;
}

void MappedFile::Close() {
  if (data_) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
  if (file_.valid()) CloseHandle(reinterpret_cast<HANDLE>(file_.release()));
}

bool MappedFile::Flush() {
  if (!file_.valid()) return false;
  bool ok = true;
  if (data_ && !FlushViewOfFile(data_, size_)) ok = false;
  if (!FlushFileBuffers(FileOf(file_))) ok = false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  if (!SetFileTime(FileOf(file_), nullptr, nullptr, &now)) ok = false;
  return ok;
}

}  // namespace plat
