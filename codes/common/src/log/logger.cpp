#include "log/logger.h"

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "log/expired_files.h"
#include "log/log_format.h"
#include "log/mem_log_ring.h"
#include "log/text_file_sink.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/folder.h"
#include "platform/module_path.h"
#include "platform/process_console.h"
#include "platform/process_info.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "platform/thread_slot.h"
#include "platform/windows_path.h"

namespace base {
namespace {

constexpr log_level kLevels[] = {
    {0, "DEBUG"}, {50, "TRACE"}, {100, "INFO"}, {200, "NOTICE"}, {500, "WARNING"}, {600, "ERROR"}, {1000, "FATAL"},
};

constexpr uint32_t kWriterStopWaitMs = 2000;

// The asynchronous writer's bound: past this many records, or this many bytes
// of their texts, waiting to be written, further records are counted and
// dropped until the writer has taken the queue.
constexpr size_t kQueueMaxRecords = 4096;
constexpr size_t kQueueMaxBytes = 4u << 20;
// A new slot's text buffers get this room, so that a later record of up to
// that length reuses them whatever the slot held before.
constexpr size_t kSlotTextCapacity = 256;
constexpr size_t kSlotFileCapacity = 64;
// A queued record's text buffer is kept for the next record up to this
// capacity; a larger one is freed by the writer once written.
constexpr size_t kKeptTextCapacity = 1024;

std::atomic<HousekeepingRunner> g_housekeeping_runner{nullptr};
std::atomic<bool> g_writer_held{false};

// A record queued for the writer thread, with its own copies of the texts
// that a synchronous record only borrows. Slots are reused: once warm,
// queuing a record allocates nothing. record.file and record.function are
// pointed at the copies by the writer, just before it writes the record.
struct QueuedRecord {
  std::string file;
  std::string function;
  log_record record;
};

// Queued records in call order: the first count slots of records are in use.
// records never grows past its reserved kQueueMaxRecords.
struct RecordBatch {
  std::vector<QueuedRecord> records;
  size_t count = 0;
  size_t bytes = 0;
};

}  // namespace

HousekeepingRunner SetHousekeepingRunner(HousekeepingRunner runner) {
  return g_housekeeping_runner.exchange(runner, std::memory_order_acq_rel);
}

log_level LevelOf(int32_t number) {
  if (number < 0 || number > 6) return kLevels[4];
  return kLevels[number];
}

log_time RecordTimeNow() {
  static const int64_t wall_at_start = plat::WallClockNs();
  static const int64_t offset_at_start = wall_at_start - plat::MonotonicNs();
  const int64_t offset = offset_at_start < 0 ? wall_at_start : offset_at_start;
  const int64_t ns = plat::MonotonicNs() + offset;
  log_time t;
  t.seconds = ns / 1000000000;
  t.nanoseconds = static_cast<int32_t>(ns % 1000000000);
  if (t.seconds < 0) t.seconds = 0;
  if (t.nanoseconds < 0) t.nanoseconds = 0;
  return t;
}

struct logger::InnerData {
  std::atomic<int32_t> file_level{3};
  std::atomic<int32_t> memlog_level{1};
  bool memlog_on = true;
  std::atomic<bool> initialised{false};
  bool synchronous = true;
  std::atomic<bool> stop{false};
  std::u16string memlog_dir;
  plat::Thread writer;
  std::unique_ptr<g3::TextFileSink> file_sink;
  std::unique_ptr<g3::StdoutSink> console_sink;
  // Guards queued and queue_dropped. Held by logging
  // threads only to copy a record into its slot, by the writer only to swap
  // batches: never for file work.
  std::mutex queue_lock;
  RecordBatch queued;
  uint64_t queue_dropped = 0;  // dropped since the last drop line
  // Held while a batch is taken and written, so batches reach the file in
  // queue order (the writer and FlushSinks both write).
  std::mutex write_lock;
  RecordBatch writing;  // under write_lock
  // One release per batch: the logging thread that finds the queue empty
  // wakes the writer, which then takes everything queued up to then.
  plat::Semaphore queue_semaphore{0, 100000};
  mem_log memlog{mem_log::kDefaultRingSize};

  void Write(const log_record& record) {
    if (file_sink) {
      file_sink->Write(record);
    } else if (console_sink) {
      console_sink->Write(record);
    }
  }

  // Called by Init before the writer starts: both batches get their slots'
  // room, so queuing never moves records.
  void ReserveQueue() {
    queued.records.reserve(kQueueMaxRecords);
    writing.records.reserve(kQueueMaxRecords);
  }

  // Copies one record into the queue. Returns true when the writer must be
  // woken (the queue was empty); a record past the bound is counted instead.
  bool Enqueue(log_time now, uint32_t thread_id, std::string_view file, const log_message& message, int32_t level) {
    std::lock_guard<std::mutex> lock(queue_lock);
    const std::string_view text = message.text();
    if (queued.count >= kQueueMaxRecords || queued.bytes + text.size() > kQueueMaxBytes ||
        queued.count >= queued.records.capacity()) {
      // An empty queue means the writer has no wake coming for the count.
      ++queue_dropped;
      return queued.count == 0;
    }
    if (queued.count == queued.records.size()) {
      QueuedRecord& fresh = queued.records.emplace_back();
      fresh.file.reserve(kSlotFileCapacity);
      fresh.record.message.reserve(kSlotTextCapacity);
    }
    // The slot counts once it is whole (an assignment may throw).
    QueuedRecord& slot = queued.records[queued.count];
    slot.file.assign(file);
    slot.function.assign(message.function());
    log_record& record = slot.record;
    record.time = now;
    record.thread_id = thread_id;
    record.line = message.line();
    record.level = LevelOf(level);
    record.message.assign(text);
    queued.bytes += text.size();
    return ++queued.count == 1;
  }

  // Takes what is queued and writes it, then the drop line when records were
  // dropped since the last one. Returns false when the queue was empty.
  // Does not throw (std::mutex aside).
  bool WriteQueued() {
    std::lock_guard<std::mutex> write(write_lock);
    uint64_t dropped = 0;
    {
      std::lock_guard<std::mutex> lock(queue_lock);
      std::swap(queued, writing);
      dropped = queue_dropped;
      queue_dropped = 0;
    }
    if (writing.count == 0 && dropped == 0) return false;
    try {
      for (size_t i = 0; i < writing.count; ++i) {
        QueuedRecord& slot = writing.records[i];
        slot.record.file = slot.file;
        slot.record.function = slot.function;
        Write(slot.record);
        if (slot.record.message.capacity() > kKeptTextCapacity) {
          std::string room;
          room.reserve(kSlotTextCapacity);
          slot.record.message.swap(room);
        }
      }
      if (dropped > 0) WriteDropLine(dropped);
    } catch (...) {  // out of memory: the rest of the batch is lost
    }
    writing.count = 0;
    writing.bytes = 0;
    return true;
  }

  void WriteDropLine(uint64_t dropped) {
    log_record record;
    record.time = RecordTimeNow();
    record.thread_id = plat::CurrentThreadId();
    record.file = SourceBaseName(__FILE__);
    record.line = __LINE__;
    record.level = LevelOf(kLogWarning);
    record.message =
        fmt::format("{} log lines dropped: the log writer's queue reached its limit of {} lines or {} bytes", dropped,
                    kQueueMaxRecords, kQueueMaxBytes);
    Write(record);
  }

  // The asynchronous writer. It holds its own reference to the state, so the
  // sinks stay valid for as long as it runs, even past shut-down's wait.
  static void Run(std::shared_ptr<InnerData> self) {
    while (self->queue_semaphore.Wait(plat::kInfinite) == plat::WaitResult::kSignaled) {
      while (g_writer_held.load(std::memory_order_acquire) && !self->stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (self->stop) break;  // the destructor writes what is left
      self->WriteQueued();
    }
  }

  // Wakes the writer for the last time and waits for it to end.
  void StopWriter() {
    if (stop.exchange(true)) return;
    queue_semaphore.Release(1);
    if (writer.started() && !writer.IsCurrent() && !writer.Join(kWriterStopWaitMs)) {
      plat::DebugOutput("log writer thread did not end within 2000 ms");
    }
  }

  ~InnerData() {
    // Records the writer did not reach are written here rather than lost,
    // before the sink's budget line and shut-down line.
    WriteQueued();
    console_sink.reset();
    file_sink.reset();
  }
};

void HoldLogWriterForTesting(bool held) { g_writer_held.store(held, std::memory_order_release); }

logger::logger() = default;

logger::~logger() {
  Shutdown();
  alive_ = false;
}

std::shared_ptr<logger::InnerData> logger::State() const { return data_.load(std::memory_order_acquire); }

void logger::UpdateFloor(const InnerData* data) {
  int32_t floor = INT32_MAX;
  if (data && data->initialised) floor = std::min(data->file_level.load(), data->memlog_level.load());
  enabled_floor_.store(floor, std::memory_order_relaxed);
}

bool logger::Init(bool time_in_name, const char16_t* name, const char16_t* dir, const char16_t* prefix,
                  bool synchronous, bool crypt, bool memlog, uint64_t max_total_bytes, uint32_t keep_hours) {
  try {
    std::lock_guard<std::mutex> admin(admin_mutex_);
    std::shared_ptr<InnerData> data = State();
    if (data && data->initialised) return true;

    const std::u16string prefix_text = prefix ? std::u16string(prefix) : std::u16string(u"lumora");
    const std::u16string folder = (dir && *dir) ? std::u16string(dir) : DefaultLogDir();
    const std::u16string name_text = name ? std::u16string(name) : std::u16string();

    if (!data) {
      data = std::make_shared<InnerData>();
      data_.store(data, std::memory_order_release);
    }

    if (memlog) {
      std::u16string memdir = folder;
      if (!memdir.empty() && (memdir.back() == u'\\' || memdir.back() == u'/')) {
        memdir += u"memlog";
      } else {
        memdir += u"/memlog";
      }
      data->memlog_dir = memdir;
      uint32_t rc = plat::CreateFolderTree(memdir);
      if (rc != 0 && rc != 183) {
        plat::DebugOutput(fmt::format("cannot create memory log folder [{}], error {}", plat::Utf16ToUtf8(memdir), rc));
        return false;
      }
      data->memlog_on = true;
    } else {
      data->memlog_on = false;
      data->memlog_level = 7;
      uint32_t rc = plat::CreateFolderTree(folder);
      if (rc != 0 && rc != 183) {
        plat::DebugOutput(fmt::format("cannot create log folder [{}], error {}", plat::Utf16ToUtf8(folder), rc));
        return false;
      }
    }

    std::u16string clean_prefix = SanitizePrefix(prefix_text);
    if (!CheckPrefix(clean_prefix)) {
      // Refused here instead of stopping the process: the logger stays off.
      plat::DebugOutput(fmt::format("forced abort due to illegal log prefix [{}]", plat::Utf16ToUtf8(prefix_text)));
      return false;
    }
    if (memlog) {
      // Its result is not checked: without a ring the logger goes on and
      // memory-log writes fail.
      const std::u16string mem_name = MakeLogFileName(clean_prefix, name ? name_text : u"mem", false);
      data->memlog.Open(JoinLogPath(data->memlog_dir, mem_name).c_str(), crypt);
    }
    // One chatty session must not fill the disk: the file stops growing at
    // the folder's budget, which the clean-up enforces only between runs.
    auto sink =
        std::make_unique<g3::TextFileSink>(clean_prefix, folder, name_text, time_in_name, crypt, max_total_bytes);
    if (!sink->is_open()) return false;
    if (!sink->container_ready()) {
      // Every record would be lost (key agreement or compressor failed).
      plat::DebugOutput(
          fmt::format("log container not ready, nothing can be written to [{}]", plat::Utf16ToUtf8(sink->path())));
      return false;
    }
    data->file_sink = std::move(sink);

    data->synchronous = synchronous;
    if (!synchronous) {
      data->ReserveQueue();
      if (!data->writer.Start([self = data] { InnerData::Run(self); })) {
        plat::DebugOutput("cannot start the log writer thread; writing synchronously");
        data->synchronous = true;
      }
    }
    data->initialised.store(true, std::memory_order_release);
    UpdateFloor(data.get());

    std::u16string name_part = u"lumora.";
    name_part += name_text;
    std::function<void()> clean_up = [folder, name_part, keep_hours, max_total_bytes] {
      DeleteExpiredFiles(folder, name_part, u".log", static_cast<int32_t>(keep_hours), max_total_bytes);
    };
    if (HousekeepingRunner runner = g_housekeeping_runner.load(std::memory_order_acquire)) {
      runner(std::move(clean_up));
    } else {
      clean_up();
    }
    return true;
  } catch (...) {
    plat::DebugOutput("logger start-up failed");
    return false;
  }
}

bool logger::InitConsole(bool synchronous) {
  try {
    std::lock_guard<std::mutex> admin(admin_mutex_);
    std::shared_ptr<InnerData> data = State();
    if (data && data->initialised) return true;
    if (!data) {
      data = std::make_shared<InnerData>();
      data_.store(data, std::memory_order_release);
    }
    data->console_sink = std::make_unique<g3::StdoutSink>();
    data->memlog_on = false;
    data->synchronous = synchronous;
    if (!synchronous) data->ReserveQueue();
    if (!synchronous && !data->writer.Start([self = data] { InnerData::Run(self); })) {
      data->synchronous = true;
    }
    data->initialised.store(true, std::memory_order_release);
    UpdateFloor(data.get());
    // A process without a console (the game) gets one, with standard output on it.
    plat::OpenProcessConsole();
    return true;
  } catch (...) {
    return false;
  }
}

void logger::Shutdown() {
  std::shared_ptr<InnerData> data;
  {
    std::lock_guard<std::mutex> admin(admin_mutex_);
    data = data_.exchange(nullptr, std::memory_order_acq_rel);
    UpdateFloor(nullptr);
  }
  if (!data) return;
  data->StopWriter();
  // A log call under way on another thread may still hold the state. No new
  // reference can be taken now, and such a call is short: wait for it, so
  // the file is complete when Shutdown returns. After the wait the last
  // holder ends the state.
  for (int i = 0; i < 2000 && data.use_count() > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  data.reset();
}

bool logger::SetLevel(int32_t level) {
  std::lock_guard<std::mutex> admin(admin_mutex_);
  std::shared_ptr<InnerData> data = State();
  if (!data) return false;
  data->file_level = level;
  UpdateFloor(data.get());
  return true;
}

bool logger::GetLevel(int32_t* level) {
  std::shared_ptr<InnerData> data = State();
  if (!data) return false;
  if (level) *level = data->file_level;
  return true;
}

int32_t logger::GetLevel() {
  std::shared_ptr<InnerData> data = State();
  return data ? data->file_level.load() : 6;
}

void logger::Log(log_message* message) {
  if (!message) return;
  std::shared_ptr<InnerData> data = State();
  if (!data || !data->initialised.load(std::memory_order_acquire)) return;
  const int32_t level = message->level();
  const bool to_memlog = data->memlog_on && level >= data->memlog_level;
  const bool to_file = level >= data->file_level;
  if (!to_memlog && !to_file) return;
  // Both routes carry the same time, thread and place.
  const log_time now = RecordTimeNow();
  const uint32_t thread_id = plat::CurrentThreadId();
  const std::string_view file = SourceBaseName(message->file());
  if (to_memlog) {
    log_record mem_record;  // message stays empty (nothing allocated): the text goes separately
    mem_record.time = now;
    mem_record.thread_id = thread_id;
    mem_record.file = file;
    mem_record.line = message->line();
    mem_record.function = message->function();
    mem_record.level = LevelOf(level);
    data->memlog.Write(mem_record, message->text());
  }
  if (!to_file) return;

  if (data->synchronous) {
    // Reused per thread, so a warm logging thread allocates nothing here.
    static plat::ThreadObjects<log_record> records;
    log_record own;
    log_record& record = records.Or(own);
    record.time = now;
    record.thread_id = thread_id;
    record.file = file;
    record.line = message->line();
    record.function = message->function();
    record.level = LevelOf(level);
    record.message.assign(message->text());
    data->Write(record);
    return;
  }
  // The file is the writer thread's: this thread only copies the record
  // into a reused slot, and wakes the writer when the queue was empty.
  if (data->Enqueue(now, thread_id, file, *message, level)) data->queue_semaphore.Release(1);
}

bool logger::DumpMemLog(const char16_t* path) {
  std::shared_ptr<InnerData> data = State();
  if (!data || !data->memlog_on) return false;
  return data->memlog.DumpToFile(path);
}

void logger::FlushSinks() {
  std::shared_ptr<InnerData> data = State();
  if (!data) return;
  if (!data->synchronous) data->WriteQueued();
  if (data->file_sink) data->file_sink->Flush();
  if (data->console_sink) data->console_sink->Flush();
}

void logger::FlushMemLog() {
  std::shared_ptr<InnerData> data = State();
  if (data && data->memlog_on) data->memlog.Flush();
}

log_message::~log_message() {
  if (!logger_) return;
  try {
    logger_->Log(this);
  } catch (...) {
  }
}

log_message& log_message::printf(size_t size, const char* format_text, ...) {
  if (!format_text) return *this;
  if (size == 0) size = 20480;
  thread_local char default_buffer[20480];
  std::vector<char> own;
  char* buffer;
  if (size == sizeof(default_buffer)) {
    buffer = default_buffer;
  } else {
    own.resize(size);
    buffer = own.data();
  }
  va_list args;
  va_start(args, format_text);
  int n = vsnprintf(buffer, size, format_text, args);
  va_end(args);
  if (n <= 0) return *this;
  size_t len = std::min(static_cast<size_t>(n), size - 1);
  text_.clear();
  text_.append(buffer, buffer + len);
  return *this;
}

std::u16string DefaultLogDir() {
  std::u16string module = plat::ModulePathOf(reinterpret_cast<const void*>(&DefaultLogDir));
  size_t slash = module.find_last_of(u"/\\");
  std::u16string folder = slash == std::u16string::npos ? std::u16string(u".") : module.substr(0, slash);
  std::u16string dir;
  try {
    const std::filesystem::path p = plat::FilePathFromUtf8(plat::Utf16ToUtf8(folder) + "/../log/");
    dir = plat::Utf8ToUtf16(plat::FilePathToUtf8(p.lexically_normal()));
  } catch (...) {
    dir = folder + u"/../log/";
  }
  plat::CreateFolderTree(dir);
  return dir;
}

std::string wide_to_multibyte(const char16_t* text, size_t length, uint32_t /*code_page*/) {
  if (!text) return "(null)";
  return plat::Utf16ToUtf8(std::u16string_view(text, length));
}

std::u16string multibyte_to_wide(const char* text, size_t length, uint32_t /*code_page*/) {
  if (!text) return u"(null)";
  return plat::Utf8ToUtf16(std::string_view(text, length));
}

}  // namespace base
