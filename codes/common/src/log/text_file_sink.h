// The log file sink and the console sink.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "log/log_container.h"
#include "log/logger.h"
#include "platform/file_lock.h"

namespace g3 {

// Writes one log file per logger start-up: the container's header, the file
// head (byte-order mark, "log created at: ", the format line), one line per
// record, and at the end the shut-down line and the container's tail. While
// open it holds a lock on the file, so the expired-file clean-up leaves it
// alone. Thread-safe: Write and Flush take the sink's lock.
class TextFileSink {
 public:
  // prefix: already checked by the caller (see base::CheckPrefix); an
  // invalid one leaves the sink closed with the debugger-output lines.
  // folder: the log folder (Windows or native form). name may be empty.
  // When the file cannot be opened in folder, tries "./" once.
  // max_bytes: once the bytes written to the file reach it, further records
  // are counted and dropped (0: no limit).
  TextFileSink(const std::u16string& prefix, const std::u16string& folder, const std::u16string& name,
               bool time_in_name, bool crypt, uint64_t max_bytes = 0);
  // Writes the shut-down line and the tail, then closes the file. When
  // records were dropped for the size limit, one line before the shut-down
  // line says how many.
  virtual ~TextFileSink();
  TextFileSink(const TextFileSink&) = delete;
  TextFileSink& operator=(const TextFileSink&) = delete;

  // Writes the record line when the sink is open and below its size limit;
  // past the limit the record is counted and dropped. Write errors of the
  // stream (a full disk) are ignored: the record is lost, nothing else.
  void Write(const base::log_record& record);
  void Flush();

  bool is_open() const { return open_; }
  // False when the container cannot process (its set-up failed): then the
  // file stays empty and every record is dropped.
  bool container_ready() const { return container_ && container_->ready(); }
  // The path of the file (wide; '/' separators).
  const std::u16string& path() const { return path_; }

 private:
  void WriteHeader();

  std::u16string path_;
  std::u16string prefix_;
  std::unique_ptr<std::ofstream> stream_;
  bool open_ = false;
  bool time_in_name_;
  std::mutex lock_;
  std::shared_ptr<base::log_crypt::LogCrypt> container_;
  plat::FileLock file_lock_;
  const uint64_t max_bytes_;
  uint64_t written_ = 0;  // bytes handed to the stream, under lock_
  uint64_t dropped_ = 0;  // records dropped for max_bytes_, under lock_
  // Reused under lock_ so that a record costs no allocation once warm.
  std::string processed_;
};

// Console mode's sink: writes console lines to standard output.
class StdoutSink {
 public:
  StdoutSink();
  virtual ~StdoutSink();
  void Write(const base::log_record& record);
  void Flush();

 private:
  bool enabled_;
  std::mutex lock_;
};

// Formats the record line, runs it through the container as a non-final
// piece and writes the result to out. Nothing is written when the container
// is absent or refuses the piece. The caller serialises calls per container.
void WriteRecord(std::ostream& out, const base::log_record& record,
                 const std::shared_ptr<base::log_crypt::LogCrypt>& container);

// Opens path for writing in binary mode, truncating it. On failure writes
// "FILE ERROR: could not open log file:[path]..." to the debugger output and
// returns false.
bool OpenLogFile(const std::u16string& path, std::ofstream& stream);

}  // namespace g3
