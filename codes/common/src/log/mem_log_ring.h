// The memory log: the most recent log records in a fixed-size ring inside a
// memory-mapped file, so that storing a record is a memory copy with no write
// call.
//
// File layout (ring size R, 3 MiB in the logger): the log container's
// 150-byte header, the R-byte ring, the container's 12-byte tail. Each record
// in the ring is the container's output for the record line without its
// message, then the container's output for the message. The container may
// encipher but never compresses; when it enciphers, the ring receives whole
// 8-byte blocks and up to 7 bytes of the latest record wait in its carry. A
// record is never split over the ring's end: when it does not fit in the
// space left, that space is filled with blanks (0x20) and the record goes to
// offset 0. The write position is not stored in the file; after a reopen,
// writing restarts at offset 0 over the old content.
//
// Thread-safe: Write, Append and DumpToFile take the ring's lock (Write holds
// it from the container's processing to the copy, so the container sees each
// record whole and in ring order). Open and Close are for the owner's
// start-up and shut-down and must not run while other threads write.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "log/log_container.h"
#include "log/logger.h"
#include "platform/mapped_file.h"

namespace base {

class mem_log {
 public:
  static constexpr uint32_t kDefaultRingSize = 3145728;  // 3 MiB

  explicit mem_log(uint32_t ring_size = kDefaultRingSize);
  ~mem_log();
  mem_log(const mem_log&) = delete;
  mem_log& operator=(const mem_log&) = delete;

  // Closes any earlier ring, then opens path (wide; Windows or native form)
  // for reading and writing, creating it when missing and keeping its
  // contents, maps header + ring + tail (the file grows to that size when
  // shorter) and writes a new container's header and tail into it. A null
  // path maps memory that no file backs. The container uses key index 0,
  // enciphers when crypt is set and never compresses. The file's blocks are
  // reserved before it is mapped, so a full disk costs the ring, never a
  // SIGBUS on a later store. Returns the ring's start, or null when the file
  // cannot be opened, reserved or mapped (every later Write then fails).
  uint8_t* Open(const char16_t* path, bool crypt);

  // Stores one record: record's line (its message is ignored) and the
  // message text, each through the container. False when nothing is open,
  // the container refuses (not ready) or Append refuses.
  bool Write(const log_record& record, std::string_view message);

  // Copies bytes into the ring at the write position, or, when they do not
  // fit in the space left (a record exactly as long as the space left does
  // not fit either), blanks the rest of the ring and copies them to offset 0
  // and sets wrapped. False when nothing is mapped, bytes is empty or at
  // least the ring size.
  bool Append(std::string_view bytes);

  // Writes the mapped pages to the file and sets its last-write time to now.
  // Without a file, writes "Flush File Error: {}" to the debugger output and
  // returns false.
  bool Flush();

  // Writes header, ring oldest first (when wrapped: write position to end,
  // then start to write position) and tail to path, replacing any earlier
  // content of the file. Bytes still in the container's carry are not
  // included. On failure writes "DumpToFile Error: {}" to the debugger output
  // and returns false.
  bool DumpToFile(const char16_t* path);

  // Unmaps and closes; write position 0, not wrapped.
  void Close();

  // For tests and tools.
  uint32_t ring_size() const { return ring_size_; }
  uint32_t write_position() const;
  bool wrapped() const;
  const uint8_t* ring() const { return ring_start_; }
  std::size_t file_size() const { return log_crypt::kHeaderSize + ring_size_ + log_crypt::kTailSize; }

 private:
  bool AppendLocked(std::string_view bytes);

  const uint32_t ring_size_;
  plat::MappedFile file_;
  uint8_t* ring_start_ = nullptr;
  uint8_t* tail_place_ = nullptr;
  mutable std::mutex lock_;
  uint32_t write_position_ = 0;
  bool wrapped_ = false;
  std::shared_ptr<log_crypt::LogCrypt> container_;
  // Reused under lock_ so that a record costs no allocation once warm.
  std::string line_;
  std::string processed_;
  std::string record_bytes_;
};

}  // namespace base
