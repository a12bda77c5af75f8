// Logs written through the logger and the container, read back by the log
// reader: plain and compressed + enciphered, across a segment boundary, the
// memory ring, and damaged or cut-off files.
#include "log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "log/ecc.h"
#include "log/log_container.h"
#include "log/logger.h"
#include "platform/debug_output.h"
#include "temp_folder.h"
#include "log_test_keys.h"

namespace {

namespace fs = std::filesystem;
using log_tools::KindHint;
using log_tools::ReadLogContainer;
using log_tools::ReadReport;

struct Read {
  ReadReport report;
  std::string text;
};

Read ReadBytes(const std::string& file, KindHint hint = KindHint::kAuto, bool with_key = true) {
  Read r;
  std::optional<log_tools::PrivateKey> key;
  if (with_key) key = test_keys::Install().private_key;
  r.report = ReadLogContainer(
      file, key, [&r](std::string_view t) { r.text += t; }, hint);
  return r;
}

std::string Problems(const ReadReport& report) {
  std::string all;
  for (const auto& p : report.problems) all += p + "\n";
  return all;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// A stream written by hand through one container: header, pieces, tail.
std::string WriteStream(bool encrypt, bool compress, const std::vector<std::string>& pieces) {
  base::log_crypt::LogCrypt c(0, encrypt, compress);
  EXPECT_TRUE(c.ready());
  std::string file = c.Header();
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_TRUE(c.Process(pieces[i], &out, i + 1 == pieces.size()));
    file += out;
  }
  return file + c.Tail();
}

class LogReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_keys::Install();
    saved_rng_ = base::ecc_get_rng();
    previous_hook_ = plat::SetDebugOutputHook([this](std::string_view t) {
      std::lock_guard<std::mutex> lock(mutex_);
      debug_ += t;
    });
  }
  void TearDown() override {
    base::logger::Instance()->Shutdown();
    base::ecc_set_rng(saved_rng_);
    plat::SetDebugOutputHook(previous_hook_);
  }

  bool StartLogger(bool crypt) {
    const std::u16string dir = dir_.wide();
    return base::logger::Instance()->Init(true, u"qel_helper", dir.c_str(), u"lumora", true, crypt, true, 52428800,
                                          336);
  }

  fs::path OnlyLogFile() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.is_regular_file() && e.path().extension() == ".log") files.push_back(e.path());
    EXPECT_EQ(1u, files.size());
    return files.empty() ? fs::path() : files[0];
  }

  std::string debug() {
    std::lock_guard<std::mutex> lock(mutex_);
    return debug_;
  }

  qel_test::TempFolder dir_;
  base::ecc_rng_function saved_rng_ = nullptr;
  plat::DebugOutputHook previous_hook_;
  std::mutex mutex_;
  std::string debug_;
};

TEST_F(LogReaderTest, LoggerFilesReadBackPlainAndEnciphered) {
  std::string texts[2];
  for (bool crypt : {false, true}) {
    SCOPED_TRACE(crypt ? "container on" : "plain");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path(), ec);
    ASSERT_TRUE(StartLogger(crypt));
    for (int i = 0; i < 200; ++i) BASE_LOG_NOTICE("[reader_test]record {} of the run", i);
    BASE_LOG_TRACE("[reader_test]memory only");
    base::logger::Instance()->Shutdown();

    const std::string file = qel_test::ReadWholeFile(OnlyLogFile());
    ASSERT_GE(file.size(), 162u);
    EXPECT_EQ(crypt ? 1 : 0, file[2]);
    EXPECT_EQ(crypt ? 1 : 0, file[3]);
    Read r = ReadBytes(file);
    EXPECT_TRUE(r.report.complete()) << Problems(r.report);
    EXPECT_EQ(log_tools::ContainerKind::kLogFile, r.report.kind);
    EXPECT_EQ(0u, r.text.rfind("\xEF\xBB\xBFlog created at: ", 0));
    EXPECT_NE(std::string::npos,
              r.text.find("\nLOG format: [YYYY-MM-DD hh:mm:ss.xxx][tid][LEVEL][FILE(LINE)]FUNCTION\tmessage"));
    EXPECT_EQ(200u, Count(r.text, "][NOTICE][log_reader_test.cpp("));
    EXPECT_NE(std::string::npos, r.text.find("]\t[reader_test]record 199 of the run"));
    EXPECT_EQ(0u, Count(r.text, "memory only"));
    size_t shutdown = r.text.rfind("\nlog shutdown at: ");
    ASSERT_NE(std::string::npos, shutdown);
    EXPECT_EQ(r.text.size(), shutdown + 18 + 23);  // the time text ends the stream
    if (crypt) {
      EXPECT_EQ(std::string::npos, file.find("record 1"));  // nothing in the clear
    }
    texts[crypt] = r.text;

    // The memory log of the same run: the ring file with the TRACE record.
    const std::string ring = qel_test::ReadWholeFile(dir_.path() / "memlog" / "lumora.qel_helper.log");
    ASSERT_EQ(log_tools::kMemoryRingFileSize, ring.size());
    EXPECT_EQ(crypt ? 1 : 0, ring[2]);
    EXPECT_EQ(0, ring[3]);
    Read m = ReadBytes(ring);
    EXPECT_EQ(log_tools::ContainerKind::kMemoryRing, m.report.kind);
    EXPECT_TRUE(m.report.complete()) << Problems(m.report);
    EXPECT_EQ(200u, Count(m.text, "of the run"));
    // The latest record's last bytes may still wait in the carry.
    EXPECT_NE(std::string::npos, m.text.find("][TRACE][log_reader_test.cpp("));
  }
  // Same records either way (the clean-up task may add its own line).
  EXPECT_EQ(Count(texts[0], " of the run"), Count(texts[1], " of the run"));
}

TEST_F(LogReaderTest, LoggerDumpsItsMemoryLog) {
  ASSERT_TRUE(StartLogger(true));
  BASE_LOG_TRACE("[reader_test]only in memory {}", 1);
  BASE_LOG_TRACE("[reader_test]only in memory {}", 2);
  base::ILogger* lg = base::logger::Instance();
  lg->FlushMemLog();
  const std::u16string dump = dir_.wide("dump.log");
  ASSERT_TRUE(lg->DumpMemLog(dump.c_str()));
  Read r = ReadBytes(qel_test::ReadWholeFile(dir_.path() / "dump.log"));
  EXPECT_EQ(log_tools::ContainerKind::kMemoryRing, r.report.kind);
  EXPECT_TRUE(r.report.complete()) << Problems(r.report);
  EXPECT_NE(std::string::npos, r.text.find("][TRACE][log_reader_test.cpp(")) << r.text;
  EXPECT_NE(std::string::npos, r.text.find("]\t[reader_test]only in memory 1"));
  lg->Shutdown();

  // Without the memory log there is nothing to dump.
  const std::u16string dir = dir_.wide();
  ASSERT_TRUE(lg->Init(true, u"qel_helper", dir.c_str(), u"lumora", true, false, false, 52428800, 336));
  EXPECT_FALSE(lg->DumpMemLog(dump.c_str()));
}

TEST_F(LogReaderTest, ReadsAcrossASegmentBoundary) {
  // About 10.6 MB that deflate cannot shrink: one boundary.
  std::mt19937 rng(11);
  std::vector<std::string> pieces;
  std::string all;
  for (int i = 0; i < 41; ++i) {
    std::string piece(256 * 1024 + static_cast<size_t>(i), '\0');
    for (char& ch : piece) ch = static_cast<char>(rng());
    all += piece;
    pieces.push_back(std::move(piece));
  }
  pieces.push_back("\nlog shutdown at: the end");
  all += pieces.back();
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt ? "compressed and enciphered" : "compressed");
    const std::string file = WriteStream(encrypt, true, pieces);
    Read r = ReadBytes(file, KindHint::kAuto);
    EXPECT_TRUE(r.report.complete()) << Problems(r.report);
    EXPECT_EQ(2u, r.report.segments);
    EXPECT_TRUE(r.text == all) << "text differs; sizes " << r.text.size() << " and " << all.size();
  }
}

TEST_F(LogReaderTest, ContainerThatIsNotReadyFailsStartUp) {
  base::ecc_set_rng([](uint8_t*, unsigned) { return 0; });
  EXPECT_FALSE(StartLogger(true));
  EXPECT_NE(std::string::npos, debug().find("log container not ready")) << debug();
  EXPECT_FALSE(base::logger::Instance()->IsEnabled(base::kLogError));
  base::ecc_set_rng(saved_rng_);
  EXPECT_TRUE(StartLogger(false));  // the logger can still start without the container
}

TEST_F(LogReaderTest, DamagedAndCutOffFilesAreReportedAfterWhatCouldBeRead) {
  std::vector<std::string> pieces = {"\xEF\xBB\xBFlog created at: 2026-01-01 00:00:00.000"};
  for (int i = 0; i < 300; ++i)
    pieces.push_back("\n[2026-01-01 00:00:00.000][1][NOTICE][a.cpp(1)]\trecord " + std::to_string(i));
  pieces.push_back("\nlog shutdown at: 2026-01-01 00:00:01.000");
  std::string full_text;
  for (const auto& p : pieces) full_text += p;

  // The file sink's two forms, and an enciphered stream without compression
  // (the memory log's container) read as a log file.
  for (int mode = 0; mode < 3; ++mode) {
    const bool encrypt = mode >= 1, compress = mode == 2 || mode == 0;
    SCOPED_TRACE("mode " + std::to_string(mode));
    const std::string good = WriteStream(encrypt, compress, pieces);
    Read whole = ReadBytes(good, KindHint::kLogFile);
    ASSERT_TRUE(whole.report.complete()) << Problems(whole.report);
    ASSERT_TRUE(full_text == whole.text) << whole.text.size() << " of " << full_text.size() << " bytes";

    // Cut anywhere: always reported, and what is printed is a prefix.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{149}, size_t{150}, size_t{151}, size_t{157}, size_t{158},
                       good.size() / 3, good.size() / 2, good.size() - 13, good.size() - 12, good.size() - 1}) {
      Read r = ReadBytes(good.substr(0, cut), KindHint::kLogFile);
      EXPECT_FALSE(r.report.complete()) << "cut at " << cut;
      EXPECT_EQ(0u, full_text.rfind(r.text, 0)) << "cut at " << cut << ": not a prefix";
    }

    struct Damage {
      const char* what;
      size_t at;
      char value;
    };
    const Damage header_damage[] = {
        {"magic", 0, '\x00'},          {"end magic", 149, '\x00'},     {"version", 12, '\x66'},
        {"encrypted flag", 2, '\x02'}, {"compressed flag", 3, '\x07'},
    };
    for (const Damage& d : header_damage) {
      std::string bad = good;
      bad[d.at] = d.value;
      Read r = ReadBytes(bad, KindHint::kLogFile);
      EXPECT_FALSE(r.report.complete()) << d.what;
      EXPECT_TRUE(r.text.empty()) << d.what;
    }
    if (encrypt) {
      std::string bad = good;
      bad[40] ^= 0x10;  // the public key is no longer a curve point
      EXPECT_FALSE(ReadBytes(bad, KindHint::kLogFile).report.complete());
      EXPECT_FALSE(ReadBytes(good, KindHint::kLogFile, /*with_key=*/false).report.complete());
      // A key that is not the recipient's.
      log_tools::PrivateKey other{};
      other[31] = 3;
      Read wrong;
      wrong.report = ReadLogContainer(
          good, other, [&wrong](std::string_view t) { wrong.text += t; }, KindHint::kLogFile);
      if (compress) {
        EXPECT_FALSE(wrong.report.complete());
      }
      EXPECT_EQ(std::string::npos, wrong.text.find("record 1"));
    }
    if (compress) {
      // Damage in the middle of the compressed data.
      std::string bad = good;
      for (size_t i = good.size() / 2; i < good.size() / 2 + 16; ++i) bad[i] = static_cast<char>(~bad[i]);
      Read r = ReadBytes(bad, KindHint::kLogFile);
      // The format has no checksum: damage shows as a reported problem or,
      // where the damaged bits still inflate, as different text.
      EXPECT_TRUE(!r.report.complete() || r.text != full_text);
    }
  }
}

TEST_F(LogReaderTest, NeverCrashesOnMutatedInput) {
  std::vector<std::string> pieces;
  for (int i = 0; i < 40; ++i)
    pieces.push_back("\n[2026-01-01 00:00:0" + std::to_string(i % 10) + ".000][1][TRACE][b.cpp(2)]\tline " +
                     std::to_string(i));
  std::vector<std::string> seeds = {WriteStream(true, true, pieces), WriteStream(false, true, pieces),
                                    WriteStream(true, false, pieces), WriteStream(false, false, pieces)};
  std::mt19937 rng(5);
  size_t printed = 0;
  auto sink = [&printed](std::string_view t) { printed += t.size(); };
  const std::optional<log_tools::PrivateKey> key = test_keys::Install().private_key;
  for (int round = 0; round < 4000; ++round) {
    std::string input = seeds[round % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !input.empty(); ++e) {
      size_t at = rng() % input.size();
      switch (rng() % 5) {
        case 0: input[at] = static_cast<char>(rng()); break;
        case 1: input.resize(at); break;
        case 2: input.insert(at, std::string(1 + rng() % 20, static_cast<char>(rng()))); break;
        case 3: input.erase(at, 1 + rng() % 40); break;
        default: input[at] ^= static_cast<char>(1 << (rng() % 8)); break;
      }
    }
    for (KindHint hint : {KindHint::kAuto, KindHint::kMemoryRing}) {
      ReadReport report = ReadLogContainer(input, key, sink, hint);
      (void)report;
    }
  }
  SUCCEED() << printed;
}

}  // namespace
