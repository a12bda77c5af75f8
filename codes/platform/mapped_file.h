// A file mapped into memory for reading and writing, shared with the file,
// so that stores into the mapping reach the file without a write call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/native_handle.h"

namespace plat {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Closes any earlier mapping, then opens native_path for reading and
  // writing (created when missing; existing contents are kept), makes the file
  // at least `size` bytes long, reserves the disk blocks of its first `size`
  // bytes and maps them, so that no later store into the mapping can fail for
  // want of space. An empty path maps `size` bytes of memory that no file
  // backs. Returns false, with nothing mapped, when the file cannot be opened,
  // sized, reserved (a full disk) or mapped.
  bool Open(const std::string& native_path, std::size_t size);

  // Unmaps and closes the file. Safe to call when nothing is open.
  void Close();

  // The mapping (null when nothing is mapped) and its size.
  uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool mapped() const { return data_ != nullptr; }
  // True when a file (not anonymous memory) backs the mapping.
  bool has_file() const { return file_.valid(); }

  // Writes the mapped pages and the file's buffers to disk and sets the
  // file's last-write time to now. False when no file is open or the system
  // call fails.
  bool Flush();

 private:
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  NativeHandle file_;  // the mapped file; none for anonymous memory
};

}  // namespace plat
