#include "log/text_file_sink.h"

#include <cstdio>

#include "log/log_format.h"
#include "platform/debug_output.h"
#include "platform/text_encoding.h"
#include "platform/thread_slot.h"
#include "platform/windows_path.h"

namespace g3 {

bool OpenLogFile(const std::u16string& path, std::ofstream& stream) {
  stream.open(plat::NativeFilePath(path), std::ios::out | std::ios::binary | std::ios::trunc);
  if (!stream.is_open()) {
    plat::DebugOutput(fmt::format("FILE ERROR: could not open log file:[{}]\n\t\t std::ios_base state = {}",
                                  plat::Utf16ToUtf8(path), static_cast<int>(stream.rdstate())));
    return false;
  }
  return true;
}

TextFileSink::TextFileSink(const std::u16string& prefix, const std::u16string& folder, const std::u16string& name,
                           bool time_in_name, bool crypt, uint64_t max_bytes)
    : prefix_(prefix),
      time_in_name_(time_in_name),
      container_(std::make_shared<base::log_crypt::LogCrypt>(0, crypt, crypt)),
      max_bytes_(max_bytes) {
  if (prefix_.empty()) return;
  std::u16string file_name = base::MakeLogFileName(prefix_, name, time_in_name_);
  path_ = base::JoinLogPath(folder, file_name);
  auto stream = std::make_unique<std::ofstream>();
  if (!OpenLogFile(path_, *stream)) {
    plat::DebugOutput(fmt::format("Cannot write log file to location [{}]", plat::Utf16ToUtf8(path_)));
    path_ = u"./" + file_name;
    stream = std::make_unique<std::ofstream>();
    if (!OpenLogFile(path_, *stream)) {
      plat::DebugOutput(fmt::format("cannot open log file at startup [{}]", plat::Utf16ToUtf8(path_)));
      return;
    }
  }
  stream_ = std::move(stream);
  open_ = true;
  file_lock_.TryLock(plat::NativePath(path_));
  WriteHeader();
}

void TextFileSink::WriteHeader() {
  if (!open_ || !container_) return;
  std::string head =
      "\xEF\xBB\xBF"
      "log created at: ";
  base::AppendLogTime(head, {}, base::RecordTimeNow());
  head.append("\nLOG format: [YYYY-MM-DD hh:mm:ss.xxx][tid][LEVEL][FILE(LINE)]FUNCTION\tmessage");
  std::string out;
  if (!container_->Process(head, &out, false)) return;
  std::string header = container_->Header();
  stream_->write(header.data(), static_cast<std::streamsize>(header.size()));
  stream_->write(out.data(), static_cast<std::streamsize>(out.size()));
  stream_->flush();
  written_ += header.size() + out.size();
}

TextFileSink::~TextFileSink() {
  if (!open_) return;
  try {
    std::string line;
    if (dropped_ > 0) {
      line = fmt::format("\n{} log lines dropped: the log file reached its limit of {} bytes", dropped_, max_bytes_);
    }
    line += "\nlog shutdown at: ";
    base::AppendLogTime(line, {}, base::RecordTimeNow());
    std::string out;
    if (container_ && container_->Process(line, &out, true)) {
      out.append(container_->Tail());
      stream_->write(out.data(), static_cast<std::streamsize>(out.size()));
      stream_->flush();
    }
  } catch (...) {
  }
  stream_.reset();
  file_lock_.Unlock();
}

void TextFileSink::Write(const base::log_record& record) {
  if (!open_) return;
  // The line is built before the lock is taken, in a buffer of the calling
  // thread, so that logging threads hold the lock only to pass it on.
  static plat::ThreadObjects<std::string> lines;
  std::string own;
  std::string& line = lines.Or(own);
  line.clear();
  base::AppendRecordLine(line, record);
  std::lock_guard<std::mutex> lock(lock_);
  if (max_bytes_ != 0 && written_ >= max_bytes_) {
    ++dropped_;
    return;
  }
  if (!container_ || !container_->Process(line, &processed_, false)) return;
  stream_->write(processed_.data(), static_cast<std::streamsize>(processed_.size()));
  written_ += processed_.size();
}

void TextFileSink::Flush() {
  if (!open_) return;
  std::lock_guard<std::mutex> lock(lock_);
  stream_->flush();
}

void WriteRecord(std::ostream& out, const base::log_record& record,
                 const std::shared_ptr<base::log_crypt::LogCrypt>& container) {
  if (!container) return;
  std::string line;
  base::AppendRecordLine(line, record);
  std::string processed;
  if (!container->Process(line, &processed, false)) return;
  out.write(processed.data(), static_cast<std::streamsize>(processed.size()));
}

StdoutSink::StdoutSink() : enabled_(true) {}

StdoutSink::~StdoutSink() { std::fflush(stdout); }

void StdoutSink::Write(const base::log_record& record) {
  if (!enabled_) return;
  std::string line;
  base::AppendConsoleLine(line, record);
  std::lock_guard<std::mutex> lock(lock_);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void StdoutSink::Flush() { std::fflush(stdout); }

}  // namespace g3
