// Records per second through the logger to a plain log file, against
// spdlog's basic file logger writing lines of the same length in the same
// run; and the cost of a log site whose level is off. Allocations of the
// whole process (the writer thread's too) are counted by a replaced global
// operator new.
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "allocation_counter.h"
#include "log/logger.h"
#include "platform/text_encoding.h"

namespace {

std::filesystem::path BenchDir() {
  // LOG_BENCH_DIR picks the file system (default: the temporary folder).
  static std::filesystem::path dir = [] {
    const char* base = getenv("LOG_BENCH_DIR");
    std::filesystem::path root = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    std::string tmpl = (root / "log_bench_XXXXXX").string();
    return std::filesystem::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

// memlog: the plugin's settings also feed the memory ring; without it the
// logger writes only the file, as the peer does. No file budget (0): a long
// run must write every line, not count dropped ones past 50 MiB.
// asynchronous: the writer thread writes the file (the plugin's setting);
// otherwise each log call writes it.
void StartLogger(bool memlog, bool asynchronous = false) {
  base::logger::Instance()->Shutdown();
  const std::u16string dir = plat::Utf8ToUtf16(BenchDir().string());
  base::logger::Instance()->Init(true, u"qel_helper", dir.c_str(), nullptr, !asynchronous, false, memlog, 0, 336);
}

// The records the asynchronous writer's queue dropped, from the drop lines of
// the newest log file (a plain one) of the bench folder.
double DroppedRecords() {
  std::filesystem::path newest;
  std::filesystem::file_time_type newest_time{};
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(BenchDir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.rfind("lumora.", 0) != 0) continue;
    if (newest.empty() || entry.last_write_time() > newest_time) {
      newest = entry.path();
      newest_time = entry.last_write_time();
    }
  }
  std::ifstream in(newest, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::string what = " log lines dropped: the log writer's queue";
  double dropped = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    const size_t start = text.rfind('\t', at) + 1;
    dropped += std::stod(text.substr(start, at - start));
  }
  return dropped;
}

// "[helper_btn]OnLevelUp current:7 last:6 queue:1234567 mode:9" in both.
void BM_OurLogger_PlainFile(benchmark::State& state) {
  if (state.thread_index() == 0) StartLogger(state.range(0) != 0, state.range(1) != 0);
  const uint64_t allocations_before = qel_test::AllocationCount();
  int i = 0;
  for (auto _ : state) {
    BASE_LOG_NOTICE("[helper_btn]OnLevelUp current:{} last:{} queue:{} mode:{}", 7, 6, 1234567 + (i & 7), 9);
    ++i;
  }
  // Asynchronous: the time includes the writer's catching up (FlushSinks
  // returns once what was logged before it is in the file). Records the
  // writer's queue could not take are counted as calls all the same.
  base::logger::Instance()->FlushSinks();
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["allocs_per_record"] =
        benchmark::Counter(static_cast<double>(qel_test::AllocationCount() - allocations_before) /
                           static_cast<double>(state.iterations() * state.threads()));
    if (state.range(1) != 0) {
      // Drop lines already written: the writer caught up within FlushSinks.
      state.counters["dropped_share"] =
          benchmark::Counter(DroppedRecords() / static_cast<double>(state.iterations() * state.threads()));
    }
  }
}

void BM_Spdlog_BasicFile(benchmark::State& state) {
  static std::shared_ptr<spdlog::logger> peer = [] {
    auto lg = spdlog::basic_logger_mt("peer", (BenchDir() / "spdlog.qel_helper.log").string(), true);
    // The same line as ours: "\n[time][tid][NOTICE][file(line)]\tmessage".
    lg->set_pattern("\n[%Y-%m-%d %H:%M:%S.%e][%t][NOTICE][log_bench.cpp(42)]\t%v", spdlog::pattern_time_type::local);
    return lg;
  }();
  int i = 0;
  for (auto _ : state) {
    peer->info("[helper_btn]OnLevelUp current:{} last:{} queue:{} mode:{}", 7, 6, 1234567 + (i & 7), 9);
    ++i;
  }
  peer->flush();
  state.SetItemsProcessed(state.iterations());
}

void BM_OurLogger_LevelOff(benchmark::State& state) {
  StartLogger(false);
  int i = 0;
  for (auto _ : state) {
    BASE_LOG(base::kLogDebug, "[helper_btn]OnLevelUp current:{} last:{}", i, i);
    benchmark::ClobberMemory();
    ++i;
  }
}

// The same site written out by hand: Instance, the virtual IsEnabled.
void BM_OurLogger_LevelOff_HandWritten(benchmark::State& state) {
  StartLogger(false);
  int i = 0;
  for (auto _ : state) {
    if (base::ILogger* lg = base::logger::Instance(); lg && lg->IsEnabled(base::kLogDebug)) {
      base::log_message(lg, base::kLogDebug, __FILE__, __LINE__, "").format("[helper_btn]x {} {}", i, i);
    }
    benchmark::ClobberMemory();
    ++i;
  }
}

void BM_Spdlog_LevelOff(benchmark::State& state) {
  static std::shared_ptr<spdlog::logger> peer = [] {
    auto lg = spdlog::basic_logger_mt("peer_off", (BenchDir() / "spdlog_off.log").string(), true);
    lg->set_level(spdlog::level::warn);
    return lg;
  }();
  int i = 0;
  for (auto _ : state) {
    peer->debug("[helper_btn]OnLevelUp current:{} last:{}", i, i);
    benchmark::ClobberMemory();
    ++i;
  }
}

BENCHMARK(BM_OurLogger_PlainFile)
    ->ArgNames({"memlog", "async"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});
BENCHMARK(BM_Spdlog_BasicFile);
BENCHMARK(BM_OurLogger_PlainFile)->ArgNames({"memlog", "async"})->Args({0, 0})->Args({0, 1})->Threads(4);
BENCHMARK(BM_Spdlog_BasicFile)->Threads(4);
BENCHMARK(BM_OurLogger_LevelOff);
BENCHMARK(BM_OurLogger_LevelOff_HandWritten);
BENCHMARK(BM_Spdlog_LevelOff);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  base::logger::Instance()->Shutdown();
  spdlog::shutdown();
  std::error_code ec;
  std::filesystem::remove_all(BenchDir(), ec);
  return 0;
}
