#include <unistd.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/expired_files.h"
#include "log/log_container.h"
#include "log/log_format.h"
#include "log/logger.h"
#include "log/mem_log_ring.h"
#include "child_process.h"
#include "log_test_support.h"
#include "temp_folder.h"
#include "platform/debug_output.h"
#include "platform/file_lock.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace fs = std::filesystem;
using logtest::LogFiles;
using qel_test::ReadWholeFile;
using qel_test::TempFolder;

namespace {

// '#' in pattern matches one digit, '+' one or more digits; every other
// character matches itself.
bool Matches(std::string_view text, std::string_view pattern) {
  size_t t = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == '#' || c == '+') {
      if (t >= text.size() || !isdigit(static_cast<unsigned char>(text[t]))) return false;
      ++t;
      if (c == '+') {
        while (t < text.size() && isdigit(static_cast<unsigned char>(text[t]))) ++t;
      }
    } else {
      if (t >= text.size() || text[t] != c) return false;
      ++t;
    }
  }
  return t == text.size();
}

bool Contains(std::string_view text, std::string_view pattern) {
  for (size_t start = 0; start < text.size(); ++start) {
    for (size_t len = 1; start + len <= text.size(); ++len) {
      if (Matches(text.substr(start, len), pattern)) return true;
    }
  }
  return false;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Starts the process-wide logger in its own folder with the plugin's
// settings (memory log on, file level 3) unless told otherwise; shuts it down
// at the end.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir16_ = plat::Utf8ToUtf16(plat::FilePathToUtf8(dir_.path()));
    captured_.clear();
    previous_hook_ = plat::SetDebugOutputHook([this](std::string_view t) {
      std::lock_guard<std::mutex> lock(hook_mutex_);
      captured_.emplace_back(t);
    });
  }
  void TearDown() override {
    base::logger::Instance()->Shutdown();
    plat::SetDebugOutputHook(previous_hook_);
  }
  bool Start(bool memlog = true, bool synchronous = true, bool time_in_name = true, const char16_t* prefix = nullptr) {
    return base::logger::Instance()->Init(time_in_name, u"qel_helper", dir16_.c_str(), prefix, synchronous, false,
                                          memlog, 52428800, 336);
  }
  // The text between the container's header and tail of the only log file,
  // after shutting the logger down.
  std::string ShutdownAndReadBody() {
    base::logger::Instance()->Shutdown();
    auto files = LogFiles(dir_.path());
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return {};
    std::string all = ReadWholeFile(files[0]);
    EXPECT_GE(all.size(), base::log_crypt::kHeaderSize + base::log_crypt::kTailSize);
    if (all.size() < base::log_crypt::kHeaderSize + base::log_crypt::kTailSize) return {};
    return all.substr(base::log_crypt::kHeaderSize,
                      all.size() - base::log_crypt::kHeaderSize - base::log_crypt::kTailSize);
  }

  TempFolder dir_;
  std::u16string dir16_;
  std::mutex hook_mutex_;
  std::vector<std::string> captured_;
  plat::DebugOutputHook previous_hook_;
};

TEST(LevelTest, LevelObjects) {
  struct Case {
    int32_t number;
    int32_t value;
    const char* name;
  } cases[] = {{0, 0, "DEBUG"},   {1, 50, "TRACE"},   {2, 100, "INFO"},    {3, 200, "NOTICE"},   {4, 500, "WARNING"},
               {5, 600, "ERROR"}, {6, 1000, "FATAL"}, {9, 500, "WARNING"}, {-1, 500, "WARNING"}, {7, 500, "WARNING"}};
  for (const auto& c : cases) {
    base::log_level level = base::LevelOf(c.number);
    EXPECT_EQ(level.value, c.value) << c.number;
    EXPECT_STREQ(level.name, c.name) << c.number;
  }
}

TEST(LoggerStateTest, BeforeAnyInitNothingIsEnabled) {
  base::ILogger* lg = base::logger::Instance();
  ASSERT_NE(lg, nullptr);
  lg->Shutdown();
  EXPECT_EQ(lg->GetLevel(), 6);
  int32_t value = 42;
  EXPECT_FALSE(lg->GetLevel(&value));
  EXPECT_EQ(value, 42);
  EXPECT_FALSE(lg->SetLevel(0));
  for (int level = 0; level <= 6; ++level) EXPECT_FALSE(lg->IsEnabled(level));
  // A message to a logger that has no state goes nowhere and does not fail.
  base::log_message(lg, 6, __FILE__, __LINE__, "").format("dropped {}", 1);
}

TEST_F(LoggerTest, FileLayoutWithTheContainerFramingAndPlainText) {
  ASSERT_TRUE(Start());
  auto files = LogFiles(dir_.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(Matches(files[0].filename().string(), "lumora.qel_helper.########-######-###.log")) << files[0];
  EXPECT_TRUE(fs::is_directory(dir_.path() / "memlog"));
  BASE_LOG_NOTICE("[test]hello {}", 7);
  base::logger::Instance()->Shutdown();

  const std::string all = ReadWholeFile(files[0]);
  ASSERT_GT(all.size(), 162u);
  const std::string header = all.substr(0, 150);
  EXPECT_EQ(static_cast<unsigned char>(header[0]), 0x86);
  EXPECT_EQ(static_cast<unsigned char>(header[1]), 0x96);
  EXPECT_EQ(header[2], 0);  // not enciphered
  EXPECT_EQ(header[3], 0);  // not compressed
  EXPECT_EQ(static_cast<unsigned char>(header[12]), 101);
  EXPECT_EQ(header.substr(20, 64), std::string(64, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(header[148]), 0xA6);
  EXPECT_EQ(static_cast<unsigned char>(header[149]), 0xB6);
  const std::string tail = all.substr(all.size() - 12);
  EXPECT_EQ(static_cast<unsigned char>(tail[0]), 0x88);
  EXPECT_EQ(static_cast<unsigned char>(tail[1]), 0x98);
  EXPECT_EQ(tail.substr(2, 4), header.substr(4, 4));  // same creation time
  EXPECT_EQ(static_cast<unsigned char>(tail[10]), 0xA8);
  EXPECT_EQ(static_cast<unsigned char>(tail[11]), 0xB8);

  const std::string body = all.substr(150, all.size() - 162);
  // The clean-up that start-up posts may log its own line in between.
  std::string own = body;
  size_t cleanup = own.find("\n[", own.find("\tmessage"));
  if (cleanup != std::string::npos && own.find("DeleteExpiredFiles", cleanup) < own.find("\n", cleanup + 1)) {
    own.erase(cleanup, own.find("\n", cleanup + 1) - cleanup);
  }
  const std::string layout =
      "\xEF\xBB\xBF"
      "log created at: ####-##-## ##:##:##.###"
      "\nLOG format: [YYYY-MM-DD hh:mm:ss.xxx][tid][LEVEL][FILE(LINE)]FUNCTION\tmessage"
      "\n[####-##-## ##:##:##.###][+][NOTICE][logger_test.cpp(+)]\t[test]hello 7"
      "\nlog shutdown at: ####-##-## ##:##:##.###";
  EXPECT_TRUE(Matches(own, layout)) << body;
}

TEST_F(LoggerTest, PluginLevelsRouteByLevel) {
  ASSERT_TRUE(Start());
  base::ILogger* lg = base::logger::Instance();
  EXPECT_FALSE(lg->IsEnabled(0));
  EXPECT_TRUE(lg->IsEnabled(1));  // reaches the memory log
  EXPECT_TRUE(lg->IsEnabled(3));
  EXPECT_EQ(lg->GetLevel(), 3);
  BASE_LOG(base::kLogDebug, "debug line");
  BASE_LOG_TRACE("trace line");
  BASE_LOG_NOTICE("notice line");
  BASE_LOG_ERROR("error line");
  ASSERT_TRUE(lg->SetLevel(0));
  BASE_LOG(base::kLogDebug, "debug now");
  ASSERT_TRUE(lg->SetLevel(7));
  EXPECT_TRUE(lg->IsEnabled(1));  // the memory log goes on
  BASE_LOG_ERROR("error after 7");
  const std::string body = ShutdownAndReadBody();
  EXPECT_EQ(Count(body, "debug line"), 0u);
  EXPECT_EQ(Count(body, "trace line"), 0u);
  EXPECT_EQ(Count(body, "[NOTICE][logger_test.cpp("), 1u) << body;
  EXPECT_EQ(Count(body, "]\tnotice line"), 1u);
  EXPECT_EQ(Count(body, "[ERROR][logger_test.cpp("), 1u);
  EXPECT_EQ(Count(body, "[DEBUG][logger_test.cpp("), 1u);
  EXPECT_EQ(Count(body, "debug now"), 1u);
  EXPECT_EQ(Count(body, "error after 7"), 0u);
}

TEST_F(LoggerTest, MemoryLogOffRaisesItsLevelToSeven) {
  ASSERT_TRUE(Start(/*memlog=*/false));
  base::ILogger* lg = base::logger::Instance();
  EXPECT_FALSE(lg->IsEnabled(1));
  EXPECT_TRUE(lg->IsEnabled(3));
  EXPECT_FALSE(fs::exists(dir_.path() / "memlog"));
}

TEST_F(LoggerTest, SecondInitChangesNothingAndShutdownStartsAnew) {
  ASSERT_TRUE(Start());
  base::ILogger* lg = base::logger::Instance();
  ASSERT_TRUE(lg->SetLevel(5));
  EXPECT_TRUE(Start());
  EXPECT_EQ(LogFiles(dir_.path()).size(), 1u);
  EXPECT_EQ(lg->GetLevel(), 5);
  ASSERT_TRUE(lg->SetLevel(4));
  EXPECT_EQ(lg->GetLevel(), 4);

  lg->Shutdown();
  for (int level = 0; level <= 6; ++level) EXPECT_FALSE(lg->IsEnabled(level));
  EXPECT_EQ(lg->GetLevel(), 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  ASSERT_TRUE(Start());
  EXPECT_EQ(lg->GetLevel(), 3);  // a new state
  EXPECT_EQ(LogFiles(dir_.path()).size(), 2u);
}

TEST_F(LoggerTest, PrintfFormRules) {
  ASSERT_TRUE(Start());
  base::ILogger* lg = base::logger::Instance();
  {
    base::log_message m(nullptr, 3, __FILE__, __LINE__, "");
    std::string big(30000, 'x');
    m.printf(0, "%s", big.c_str());
    EXPECT_EQ(m.text().size(), 20479u);
    m.printf(0, "%s", "");
    EXPECT_EQ(m.text().size(), 20479u);  // empty output keeps the text
    m.printf(8, "%d", 123456789);
    EXPECT_EQ(m.text(), "1234567");
  }
  {
    base::log_message m(nullptr, 3, __FILE__, __LINE__, "");
    m.printf(0, "%s", "");
    EXPECT_TRUE(m.text().empty());
  }
  BASE_LOG_PRINTF(base::kLogNotice, "[p]value:%d text:%s", 42, "abc");
  (void)lg;
  const std::string body = ShutdownAndReadBody();
  EXPECT_EQ(Count(body, "\t[p]value:42 text:abc"), 1u);
}

TEST_F(LoggerTest, FormatFormConvertsWideTextAndSurvivesBadFormats) {
  {
    base::log_message m(nullptr, 3, __FILE__, __LINE__, "");
    m.format(fmt::runtime("a{} b{} c{}"), 1, 2);  // one placeholder too many
    EXPECT_EQ(m.text(), "a1 b2 c");
  }
  {
    base::log_message m(nullptr, 3, __FILE__, __LINE__, "");
    m.format(fmt::runtime("x{:q}y"), 5);  // bad format spec
    EXPECT_EQ(m.text(), "x");
  }
  {
    base::log_message m(nullptr, 3, __FILE__, __LINE__, "");
    const std::u16string wide = u"caf\u00e9 \u4e2d";
    const char16_t* null_wide = nullptr;
    char buffer[8] = "arr";
    m.format("{}|{}|{}|{}|{}|{}|{}", wide, std::u16string_view(u"v"), wide.c_str(), null_wide, buffer, 2u, 1.5);
    EXPECT_EQ(m.text(), "caf\xC3\xA9 \xE4\xB8\xAD|v|caf\xC3\xA9 \xE4\xB8\xAD|(null)|arr|2|1.5");
  }
  ASSERT_TRUE(Start());
  BASE_LOG_NOTICE("[w]{}", std::u16string(u"\u00e9"));
  BASE_LOG_NOTICE(fmt::runtime("[f]{} {}"), 1);
  const std::string body = ShutdownAndReadBody();
  EXPECT_EQ(Count(body, "\t[w]\xC3\xA9"), 1u);
  EXPECT_EQ(Count(body, "\t[f]1 "), 1u);
}

TEST_F(LoggerTest, IllegalPrefixFailsInitWithTheDebugLinesInsteadOfStopping) {
  EXPECT_FALSE(Start(true, true, true, u"a#b"));
  base::ILogger* lg = base::logger::Instance();
  EXPECT_FALSE(lg->IsEnabled(6));
  {
    std::lock_guard<std::mutex> lock(hook_mutex_);
    ASSERT_EQ(captured_.size(), 3u);
    EXPECT_EQ(captured_[0], "Illegal character [#] in logname prefix: [a#b]");
    EXPECT_EQ(captured_[1], "Empty filename prefix is not allowed");
    EXPECT_EQ(captured_[2], "forced abort due to illegal log prefix [a#b]");
  }
  EXPECT_TRUE(LogFiles(dir_.path()).empty());
  // An empty prefix fails too; a sanitised one is used.
  EXPECT_FALSE(Start(true, true, true, u""));
  ASSERT_TRUE(Start(true, true, false, u"my logs"));
  EXPECT_TRUE(fs::exists(dir_.path() / "mylogs.qel_helper.log"));
}

TEST_F(LoggerTest, FolderThatCannotBeMadeFailsInit) {
  std::ofstream(dir_.path() / "blocker").put('x');
  const std::u16string bad = plat::Utf8ToUtf16((dir_.path() / "blocker" / "logs").string());
  base::ILogger* lg = base::logger::Instance();
  EXPECT_FALSE(lg->Init(true, u"qel_helper", bad.c_str(), nullptr, true, false, true, 1, 1));
  EXPECT_FALSE(lg->IsEnabled(6));
  EXPECT_FALSE(lg->Init(true, u"qel_helper", bad.c_str(), nullptr, true, false, false, 1, 1));
  EXPECT_FALSE(lg->IsEnabled(6));
  // The state exists (not initialised) and keeps its levels; a later Init
  // reuses it.
  EXPECT_EQ(lg->GetLevel(), 3);
  ASSERT_TRUE(Start());
}

TEST_F(LoggerTest, UnopenableFileFallsBackToTheCurrentFolderThenFails) {
  // A folder with the log file's name stands in the way of opening it.
  fs::create_directory(dir_.path() / "lumora.qel_helper.log");
  TempFolder cwd;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(cwd.path());
  ASSERT_TRUE(Start(true, true, /*time_in_name=*/false));
  EXPECT_TRUE(fs::is_regular_file(cwd.path() / "lumora.qel_helper.log"));
  base::logger::Instance()->Shutdown();
  // Now both places are blocked: Init reports the failure.
  fs::remove(cwd.path() / "lumora.qel_helper.log");
  fs::create_directory(cwd.path() / "lumora.qel_helper.log");
  captured_.clear();
  EXPECT_FALSE(Start(true, true, false));
  EXPECT_FALSE(base::logger::Instance()->IsEnabled(6));
  fs::current_path(old_cwd);
  bool told = false;
  for (const auto& line : captured_) told |= line.find("cannot open log file at startup") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(LoggerTest, AsynchronousWriterKeepsOrderAndLosesNothingAtShutdown) {
  ASSERT_TRUE(Start(true, /*synchronous=*/false));
  // Within the queue's bound of 4096, so that none may be dropped however
  // slowly the writer runs.
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) BASE_LOG_NOTICE("[async]t{} n{}", t, i);
    });
  }
  for (auto& th : threads) th.join();
  const std::string body = ShutdownAndReadBody();
  EXPECT_EQ(Count(body, "\t[async]t"), static_cast<size_t>(kThreads * kPerThread));
  // Each thread's records are in its own order.
  for (int t = 0; t < kThreads; ++t) {
    size_t last = 0;
    for (int i = 0; i < kPerThread; i += 397) {
      size_t pos = body.find("[async]t" + std::to_string(t) + " n" + std::to_string(i) + "\n");
      if (pos == std::string::npos) {
        pos = body.find("[async]t" + std::to_string(t) + " n" + std::to_string(i) + "\nlog shutdown");
      }
      ASSERT_NE(pos, std::string::npos);
      EXPECT_GE(pos, last);
      last = pos;
    }
  }
  EXPECT_NE(body.find("\nlog shutdown at: "), std::string::npos);
}

// The writer's queue is bounded: with the writer held, records past 4096 are
// counted and dropped, and one line says how many, after the records the
// writer takes next (when it catches up, here through FlushSinks) or at
// shut-down before the shut-down line. Kept records stay in call order.
TEST_F(LoggerTest, AsynchronousQueueDropsPastItsBoundAndCountsThem) {
  struct Case {
    const char* name;
    bool flush_before_shutdown;
  } cases[] = {{"writer catches up", true}, {"shut-down", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::u16string dir16 = plat::Utf8ToUtf16(dir.path().string());
    ASSERT_TRUE(base::logger::Instance()->Init(true, u"qel_helper", dir16.c_str(), nullptr, false, false, false,
                                               52428800, 336));
    base::HoldLogWriterForTesting(true);
    constexpr int kLines = 4096 + 37;
    for (int i = 0; i < kLines; ++i) BASE_LOG_NOTICE("[flood]line {:05}", i);
    base::HoldLogWriterForTesting(false);
    if (c.flush_before_shutdown) {
      base::logger::Instance()->FlushSinks();
      BASE_LOG_NOTICE("[flood]after");
    }
    base::logger::Instance()->Shutdown();
    auto files = LogFiles(dir.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string body = ReadWholeFile(files[0]);
    // The clean-up's "check folder" record may be queued first and take a slot.
    const size_t kept = Count(body, "]\t[flood]line ");
    EXPECT_GE(kept, 4095u);
    EXPECT_LE(kept, 4096u);
    const std::string drop_text =
        " log lines dropped: the log writer's queue reached its limit of 4096 lines or 4194304 bytes\n";
    ASSERT_EQ(Count(body, drop_text), 1u);
    const size_t at = body.find(drop_text);
    const size_t start = body.rfind('\t', at) + 1;
    EXPECT_EQ(std::stoul(body.substr(start, at - start)) + kept, static_cast<size_t>(kLines))
        << body.substr(start, 120);
    EXPECT_EQ(body.find("[flood]line ", at), std::string::npos) << "a kept record after the drop line";
    EXPECT_LT(body.find("[flood]line " + std::to_string(100000 + kept - 1).substr(1) + "\n"), at);
    if (c.flush_before_shutdown) {
      EXPECT_GT(body.find("]\t[flood]after\n"), at);
    }
    EXPECT_GT(body.find("\nlog shutdown at: "), at);
    size_t last = 0;
    for (size_t i = 0; i < kept; i += 511) {
      const size_t pos = body.find("[flood]line " + std::to_string(100000 + i).substr(1) + "\n");
      ASSERT_NE(pos, std::string::npos) << i;
      EXPECT_GT(pos, last);
      last = pos;
    }
  }
}

// FlushSinks in asynchronous mode: what was logged before it is in the file
// when it returns, while the logger still runs.
TEST_F(LoggerTest, AsynchronousFlushSinksPutsWhatWasLoggedInTheFile) {
  ASSERT_TRUE(Start(false, /*synchronous=*/false));
  for (int i = 0; i < 300; ++i) BASE_LOG_NOTICE("[flushed]line {}", i);
  base::logger::Instance()->FlushSinks();
  auto files = LogFiles(dir_.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string body = ReadWholeFile(files[0]);
  EXPECT_EQ(Count(body, "]\t[flushed]line "), 300u);
  EXPECT_NE(body.find("[flushed]line 299"), std::string::npos);
  EXPECT_EQ(body.find("log shutdown at: "), std::string::npos);
}

TEST_F(LoggerTest, ConsoleModeWritesToStandardOutput) {
  base::ILogger* lg = base::logger::Instance();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(lg->InitConsole(true));
  EXPECT_TRUE(lg->InitConsole(true));
  BASE_LOG_NOTICE("[console]shown");
  BASE_LOG_TRACE("[console]not shown");
  lg->FlushSinks();
  lg->Shutdown();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Contains(out, "\n[####-##-## ##:##:##.###][+][NOTICE]\t[console]shown")) << out;
  EXPECT_EQ(out.find("not shown"), std::string::npos);
  EXPECT_TRUE(LogFiles(dir_.path()).empty());
}

#if defined(_WIN32)
// The child of ConsoleModeGivesAProcessWithoutOneAConsole: this program started with
// kConsoleChildFlag, without a console. Exit status 0 when console mode gave it a console
// and, where the console's text can be read back, the line is on it; else the step that
// failed (1 to 5).
constexpr char kConsoleChildFlag[] = "--console-child";

int RunConsoleChild() {
  if (GetStdHandle(STD_OUTPUT_HANDLE) != nullptr) return 1;  // started with a console or an output
  base::ILogger* lg = base::logger::Instance();
  if (!lg->InitConsole(true)) return 2;
  // The process has a console now: another one cannot be made.
  if (AllocConsole()) return 3;
  lg->SetLevel(base::kLogNotice);
  BASE_LOG_NOTICE("[console]line in the new console");
  lg->FlushSinks();
  // Wine without a display makes the console but cannot show or read it back; Windows can.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return 4;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  int result = 0;
  if (GetConsoleScreenBufferInfo(console, &info)) {
    std::string text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      std::vector<wchar_t> cells(static_cast<size_t>(info.dwSize.X));
      DWORD got = 0;
      if (!ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, row}, &got)) {
        break;
      }
      for (DWORD i = 0; i < got; ++i) text.push_back(cells[i] < 0x80 ? static_cast<char>(cells[i]) : '?');
    }
    if (text.find("[console]line in the new console") == std::string::npos) result = 5;
  }
  CloseHandle(console);
  lg->Shutdown();
  return result;
}

// A process without a console (as the game is) gets one in console mode, and the lines go
// there; where the console cannot be shown (wine without a display) the writes fail quietly
// and the process goes on.
TEST_F(LoggerTest, ConsoleModeGivesAProcessWithoutOneAConsole) {
  // No console and no standard handles at all, as the game is started.
  const int64_t code =
      qel_test::RunChild({.arguments = {kConsoleChildFlag}, .creation_flags = DETACHED_PROCESS, .quiet = true}, 30000);
  ASSERT_NE(code, qel_test::kChildNotStarted);
  EXPECT_NE(code, qel_test::kChildTimedOut) << "the child hangs";
  EXPECT_EQ(code, 0) << "the step of RunConsoleChild that failed";
}
#endif

// Init, SetLevel and Shutdown on one thread while others log: every call
// must stay safe (the sanitizers watch), and no record may be half-written:
// each line of each file is one whole line of the kinds the run writes. The
// loggers outrun a loaded writer thread, so a file may hold the queue's drop
// line, itself a whole record.
TEST_F(LoggerTest, StartAndStopWhileOtherThreadsLog) {
  std::atomic<bool> done{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t) {
    loggers.emplace_back([&, t] {
      while (!done) BASE_LOG_NOTICE("[race]thread {} line", t);
    });
  }
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(Start(true, round % 2 == 0, /*time_in_name=*/true));
    base::logger::Instance()->SetLevel(round % 3 == 0 ? 7 : 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    base::logger::Instance()->Shutdown();
  }
  done = true;
  for (auto& th : loggers) th.join();
  for (const auto& file : LogFiles(dir_.path())) {
    const std::string all = ReadWholeFile(file);
    ASSERT_GE(all.size(), 162u);
    const std::string body = all.substr(150, all.size() - 162);
    EXPECT_EQ(Count(body, "][logger_test.cpp("), Count(body, "]\t[race]thread ")) << file;
    EXPECT_NE(body.find("\nlog shutdown at: "), std::string::npos) << file;
    const std::string clean_up_line =
        "[####-##-## ##:##:##.###][+][NOTICE][expired_files.cpp(+)]\tDeleteExpiredFiles check folder:" +
        plat::Utf16ToUtf8(dir16_);
    const std::string whole_lines[] = {
        "\xEF\xBB\xBFlog created at: ####-##-## ##:##:##.###",
        "LOG format: [YYYY-MM-DD hh:mm:ss.xxx][tid][LEVEL][FILE(LINE)]FUNCTION\tmessage",
        "[####-##-## ##:##:##.###][+][NOTICE][logger_test.cpp(+)]\t[race]thread # line",
        "[####-##-## ##:##:##.###][+][WARNING][logger.cpp(+)]\t+ log lines dropped: the log writer's queue reached "
        "its limit of 4096 lines or 4194304 bytes",
        clean_up_line,
        "log shutdown at: ####-##-## ##:##:##.###",
    };
    size_t odd_lines = 0;
    for (size_t start = 0; start <= body.size();) {
      size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      const std::string_view line(body.data() + start, end - start);
      bool whole = false;
      for (const auto& pattern : whole_lines) whole = whole || Matches(line, pattern);
      if (!whole && ++odd_lines <= 5) ADD_FAILURE() << file << ": not a whole line at " << start << ": " << line;
      start = end + 1;
    }
    EXPECT_EQ(odd_lines, 0u) << file;
  }
}

TEST_F(LoggerTest, OpenLogFileIsLockedAgainstTheCleanUp) {
  ASSERT_TRUE(Start());
  auto files = LogFiles(dir_.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(plat::IsFileLocked(files[0].string()));
  // Even when it looks expired and over budget, the clean-up leaves it.
  fs::last_write_time(files[0], fs::file_time_type::clock::now() - std::chrono::hours(1000));
  base::DeleteExpiredFiles(dir16_, u"lumora.qel_helper", u".log", 336, 0);
  EXPECT_TRUE(fs::exists(files[0]));
  base::logger::Instance()->Shutdown();
  EXPECT_FALSE(plat::IsFileLocked(files[0].string()));
}

TEST_F(LoggerTest, StartUpPostsTheExpiredFileCleanUp) {
  const fs::path old_file = dir_.path() / "lumora.qel_helper.20000101-000000-000.log";
  const fs::path other = dir_.path() / "other.20000101-000000-000.log";
  std::ofstream(old_file).put('x');
  std::ofstream(other).put('x');
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(400);
  fs::last_write_time(old_file, long_ago);
  fs::last_write_time(other, long_ago);
  ASSERT_TRUE(Start());
  for (int i = 0; i < 500 && fs::exists(old_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(LogFiles(dir_.path()).size(), 2u);  // the new log file stays
}

// A chatty session: past the budget, lines are dropped and counted, and the
// file's end says how many.
TEST_F(LoggerTest, FileStopsGrowingAtTheBudgetAndCountsTheDroppedLines) {
  constexpr uint64_t kBudget = 4096;
  constexpr int kLines = 1000;
  ASSERT_TRUE(
      base::logger::Instance()->Init(true, u"qel_helper", dir16_.c_str(), nullptr, true, false, false, kBudget, 336));
  for (int i = 0; i < kLines; ++i) BASE_LOG_NOTICE("[chatty]line {:04}", i);
  const std::string body = ShutdownAndReadBody();
  // At most one record line past the budget, then the count and the shut-down line.
  EXPECT_LE(body.size() + base::log_crypt::kHeaderSize, kBudget + 400) << body.size();
  const size_t written = Count(body, "]\t[chatty]line ");
  EXPECT_GT(written, 10u);
  EXPECT_LT(written, static_cast<size_t>(kLines));
  // The clean-up's "check folder" line may be one more record, written or dropped.
  const size_t records = Count(body, "\n[");
  const size_t at = body.find(" log lines dropped: the log file reached its limit of 4096 bytes\n");
  ASSERT_NE(at, std::string::npos) << body.substr(body.size() - 200);
  const size_t start = body.rfind('\n', at) + 1;
  const size_t dropped = std::stoul(body.substr(start, at - start));
  EXPECT_GE(records + dropped, static_cast<size_t>(kLines));
  EXPECT_LE(records + dropped, static_cast<size_t>(kLines) + 1);
  EXPECT_GE(dropped, static_cast<size_t>(kLines) - written - 1);
  EXPECT_TRUE(Matches(body.substr(start),
                      "+ log lines dropped: the log file reached its limit of 4096 bytes"
                      "\nlog shutdown at: ####-##-## ##:##:##.###"))
      << body.substr(start);
}

TEST_F(LoggerTest, UnderTheBudgetNothingIsDroppedOrCounted) {
  ASSERT_TRUE(Start(false));
  for (int i = 0; i < 100; ++i) BASE_LOG_NOTICE("[quiet]line {}", i);
  const std::string body = ShutdownAndReadBody();
  EXPECT_EQ(Count(body, "]\t[quiet]line "), 100u);
  EXPECT_EQ(body.find("dropped"), std::string::npos);
}

// On a full disk the memory ring's pages cannot be backed: storing into them
// would raise SIGBUS. The ring then does not open, the file's writes fail, and
// the process goes on. Runs in a child with a full tmpfs of its own.
TEST_F(LoggerTest, FullDiskCostsLogLinesNotTheProcess) {
  const fs::path disk = dir_.path() / "disk";
  fs::create_directory(disk);
  const logtest::ChildResult result = logtest::RunOnFullFileSystem(disk, [&disk] {
    base::mem_log ring(1 << 20);
    if (ring.Open(plat::Utf8ToUtf16((disk / "ring.log").string()).c_str(), false) != nullptr) return 10;
    base::log_record record;
    record.level = base::LevelOf(base::kLogNotice);
    if (ring.Write(record, "lost")) return 11;
    const std::u16string dir = plat::Utf8ToUtf16(disk.string());
    if (!base::logger::Instance()->Init(true, u"qel_helper", dir.c_str(), nullptr, true, false, true, 52428800, 336)) {
      return 12;
    }
    for (int i = 0; i < 2000; ++i) BASE_LOG_NOTICE("[full]line {} {}", i, std::string(200, 'x'));
    base::logger::Instance()->FlushSinks();
    base::logger::Instance()->FlushMemLog();
    base::logger::Instance()->Shutdown();
    return 0;
  });
  if (result.skipped) GTEST_SKIP() << "no private mount namespace here (needs root)";
  EXPECT_TRUE(result.exited) << "the child died of signal " << result.signal;
  EXPECT_EQ(result.code, 0);
}

// A program without the task manager (this one) has no housekeeping runner, so the clean-up
// above ran inside Init. With a runner installed, Init hands the clean-up over instead.
std::vector<std::function<void()>> g_handed_over;
void RecordingRunner(std::function<void()> work) { g_handed_over.push_back(std::move(work)); }

TEST_F(LoggerTest, StartUpHandsTheCleanUpToTheHousekeepingRunner) {
  const fs::path old_file = dir_.path() / "lumora.qel_helper.20000101-000000-000.log";
  std::ofstream(old_file).put('x');
  fs::last_write_time(old_file, fs::file_time_type::clock::now() - std::chrono::hours(400));
  g_handed_over.clear();
  EXPECT_EQ(base::SetHousekeepingRunner(&RecordingRunner), nullptr);
  const bool started = Start();
  base::SetHousekeepingRunner(nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(g_handed_over.size(), 1u);
  EXPECT_TRUE(fs::exists(old_file));  // not run by Init itself
  g_handed_over[0]();
  EXPECT_FALSE(fs::exists(old_file));
  g_handed_over.clear();
}

// Players' profile folders often have Chinese names: the log file, the
// memory ring and the clean-up all work in one.
TEST_F(LoggerTest, LogFileRingAndCleanUpInAFolderWithChineseCharacters) {
  const fs::path folder = dir_.path() / fs::path(u8"qel_\u5f20\u4e09");
  dir16_ = plat::Utf8ToUtf16(plat::FilePathToUtf8(folder));
  ASSERT_TRUE(Start());
  BASE_LOG_NOTICE("[test]written in {}", plat::FilePathToUtf8(folder));
  base::logger::Instance()->Shutdown();

  const auto files = LogFiles(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(ReadWholeFile(files[0]).find("[test]written in " + plat::FilePathToUtf8(folder)), std::string::npos);
  std::vector<fs::path> rings;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / "memlog", ec)) rings.push_back(entry.path());
  ASSERT_EQ(rings.size(), 1u) << ec.message();
  EXPECT_GE(fs::file_size(rings[0]), static_cast<uintmax_t>(base::mem_log::kDefaultRingSize));

  // An old log file there is found and removed; the young one stays.
  fs::last_write_time(files[0], fs::file_time_type::clock::now() - std::chrono::hours(400));
  const fs::path young = folder / "lumora.qel_helper.young.log";
  std::ofstream(young).put('x');
  base::DeleteExpiredFiles(dir16_, u"lumora.qel_helper", u".log", 336, 52428800);
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_TRUE(fs::exists(young));
}

TEST(DefaultLogDirTest, FolderBesideTheModulesFolder) {
  const std::u16string dir = base::DefaultLogDir();
  const std::u16string exe = plat::OwnModulePath();  // this program holds the logger
  ASSERT_FALSE(exe.empty());
  const fs::path expected = (fs::path(exe).parent_path().parent_path() / "log") / "";
  EXPECT_EQ(plat::Utf16ToUtf8(fs::path(dir).u16string()), plat::Utf16ToUtf8(expected.u16string()));
  EXPECT_TRUE(fs::is_directory(expected));
}

TEST(TextConversionTest, NullAndRoundTrip) {
  EXPECT_EQ(base::wide_to_multibyte(nullptr, 0, 65001), "(null)");
  EXPECT_EQ(base::multibyte_to_wide(nullptr, 0, 65001), u"(null)");
  const std::u16string wide = u"\u00e9t\u00e9";
  const std::string narrow = base::wide_to_multibyte(wide.data(), wide.size(), 65001);
  EXPECT_EQ(narrow, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(base::multibyte_to_wide(narrow.data(), narrow.size(), 65001), wide);
}

}  // namespace

#if defined(_WIN32)
// On Windows the program is also the child process of the console-mode case.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kConsoleChildFlag) == 0) return RunConsoleChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
#endif
