// Records per second through the logger to its log file: the plain file
// (container off) and the container on (compressed and enciphered), in the
// same run, with the same message; with and without the memory log.
//
//   log_container_bench [--keep-files DIR]   (benchmark flags as usual)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "log/logger.h"
#include "task/task_manager.h"

namespace {

namespace fs = std::filesystem;

std::string g_keep_dir;  // when set, the log files stay there

class LogDir {
 public:
  LogDir() {
    if (!g_keep_dir.empty()) {
      path_ = g_keep_dir;
      fs::create_directories(path_);
      keep_ = true;
    } else {
      std::string pattern = (fs::temp_directory_path() / "logc_bench_XXXXXX").string();
      path_ = ::mkdtemp(pattern.data());
    }
  }
  ~LogDir() {
    std::error_code ec;
    if (!keep_) fs::remove_all(path_, ec);
  }
  std::u16string wide() const {
    std::string s = path_.string();
    return std::u16string(s.begin(), s.end());
  }

 private:
  fs::path path_;
  bool keep_ = false;
};

// The plugin's start-up settings, with the container and the memory log as
// given.
void RunLogger(benchmark::State& state, bool crypt, bool memlog) {
  LogDir dir;
  const std::u16string folder = dir.wide();
  base::ILogger* lg = base::logger::Instance();
  // No file budget (0): every line is written however long the run.
  if (!lg->Init(true, u"qel_helper", folder.c_str(), u"lumora", true, crypt, memlog, 0, 336)) {
    state.SkipWithError("logger start-up failed");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    BASE_LOG_NOTICE("[helper_btn]on_level_up current:{} last:{} armies:{} name:{}", i, i - 1, 3, "Frostveil Vanguard");
    ++i;
  }
  lg->Shutdown();
  state.SetItemsProcessed(state.iterations());
}

void BM_LogPlainFile(benchmark::State& state) { RunLogger(state, false, false); }
void BM_LogContainerFile(benchmark::State& state) { RunLogger(state, true, false); }
void BM_LogPlainFileAndMemoryLog(benchmark::State& state) { RunLogger(state, false, true); }
void BM_LogContainerFileAndMemoryLog(benchmark::State& state) { RunLogger(state, true, true); }

BENCHMARK(BM_LogPlainFile);
BENCHMARK(BM_LogContainerFile);
BENCHMARK(BM_LogPlainFileAndMemoryLog);
BENCHMARK(BM_LogContainerFileAndMemoryLog);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--keep-files") {
      g_keep_dir = argv[i + 1];
      for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Async_task_mgr::StopAllThreads();
  return 0;
}
