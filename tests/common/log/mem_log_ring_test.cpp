// The memory log ring: wrap rules, file layout, reopen, dump.
#include "log/mem_log_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log/log_format.h"
#include "log_reader.h"
#include "platform/debug_output.h"
#include "temp_folder.h"
#include "log_test_keys.h"

namespace {

constexpr uint32_t kRing = 256;
constexpr size_t kHeader = 150;

base::log_record Record(int64_t seconds, int32_t line) {
  base::log_record r;
  r.time.seconds = seconds;
  r.time.nanoseconds = 5000000;
  r.thread_id = 42;
  r.file = "ring_test.cpp";
  r.line = line;
  r.level = base::LevelOf(base::kLogNotice);
  return r;
}

std::string RingBytes(const base::mem_log& ring) {
  return std::string(reinterpret_cast<const char*>(ring.ring()), ring.ring_size());
}

class MemLogRingTest : public ::testing::Test {
 protected:
  void SetUp() override { test_keys::Install(); }
  qel_test::TempFolder dir_;
};

TEST_F(MemLogRingTest, AppendWrapRules) {
  base::mem_log ring(kRing);
  EXPECT_FALSE(ring.Append("not open"));
  ASSERT_NE(nullptr, ring.Open(nullptr, false));  // memory only

  ASSERT_TRUE(ring.Append(std::string(206, 'a')));  // 50 bytes left
  EXPECT_EQ(206u, ring.write_position());
  EXPECT_FALSE(ring.wrapped());

  ASSERT_TRUE(ring.Append(std::string(100, 'b')));  // does not fit: blanks, then offset 0
  EXPECT_EQ(100u, ring.write_position());
  EXPECT_TRUE(ring.wrapped());
  std::string bytes = RingBytes(ring);
  EXPECT_EQ(std::string(100, 'b'), bytes.substr(0, 100));
  EXPECT_EQ(std::string(106, 'a'), bytes.substr(100, 106));
  EXPECT_EQ(std::string(50, ' '), bytes.substr(206));

  ASSERT_TRUE(ring.Append(std::string(155, 'c')));  // 1 byte would be left: fits
  EXPECT_EQ(255u, ring.write_position());
  ASSERT_TRUE(ring.Append("d"));  // exactly the space left: goes to offset 0
  EXPECT_EQ(1u, ring.write_position());
  EXPECT_EQ('d', RingBytes(ring)[0]);
  EXPECT_EQ(' ', RingBytes(ring)[255]);

  EXPECT_FALSE(ring.Append(""));
  EXPECT_FALSE(ring.Append(std::string(kRing, 'x')));
  EXPECT_TRUE(ring.Append(std::string(kRing - 1, 'x')));
  ring.Close();
  EXPECT_FALSE(ring.Append("closed"));
  EXPECT_EQ(0u, ring.write_position());
}

TEST_F(MemLogRingTest, PlainRingHoldsRecordLinesAndTheFileHasAFixedLayout) {
  const auto path = dir_.path() / "ring.log";
  {
    base::mem_log ring(kRing);
    ASSERT_NE(nullptr, ring.Open(dir_.wide("ring.log").c_str(), false));
    ASSERT_TRUE(ring.Write(Record(1700000000, 7), "hello"));
  }
  std::string file = qel_test::ReadWholeFile(path);
  ASSERT_EQ(kHeader + kRing + 12, file.size());
  EXPECT_EQ('\x86', file[0]);
  EXPECT_EQ(0, file[2]);  // not enciphered
  EXPECT_EQ(0, file[3]);  // never compressed
  EXPECT_EQ(std::string("\x88\x98", 2), file.substr(kHeader + kRing, 2));
  std::string ring = file.substr(kHeader, kRing);
  EXPECT_EQ("\n[", ring.substr(0, 2));
  EXPECT_NE(std::string::npos, ring.find("][42][NOTICE][ring_test.cpp(7)]\thello"));
}

TEST_F(MemLogRingTest, EncipheredRingTakesWholeBlocksOnly) {
  base::mem_log ring(4096);
  ASSERT_NE(nullptr, ring.Open(nullptr, true));
  std::string plain;  // what the ring has been given, in order
  for (int i = 0; i < 5; ++i) {
    base::log_record r = Record(1700000000 + i, i);
    std::string message(static_cast<size_t>(3 + i), 'm');
    ASSERT_TRUE(ring.Write(r, message));
    base::AppendRecordLine(plain, r);
    plain += message;
    // Whole blocks only; the rest waits in the container's carry.
    EXPECT_EQ(plain.size() / 8 * 8, ring.write_position());
  }
}

TEST_F(MemLogRingTest, ReopenRewritesHeaderAndTailAndStartsAtZero) {
  const auto path = dir_.path() / "ring.log";
  std::string first_header;
  {
    base::mem_log ring(kRing);
    ASSERT_NE(nullptr, ring.Open(dir_.wide("ring.log").c_str(), true));
    ASSERT_TRUE(ring.Append(std::string(80, 'o')));
  }
  first_header = qel_test::ReadWholeFile(path).substr(0, kHeader);
  base::mem_log ring(kRing);
  ASSERT_NE(nullptr, ring.Open(dir_.wide("ring.log").c_str(), true));
  EXPECT_EQ(0u, ring.write_position());
  ASSERT_TRUE(ring.Append(std::string(8, 'n')));
  ring.Close();
  std::string file = qel_test::ReadWholeFile(path);
  ASSERT_EQ(kHeader + kRing + 12, file.size());
  EXPECT_NE(first_header.substr(20, 64), file.substr(20, 64));                      // a new public key
  EXPECT_EQ(std::string(8, 'n') + std::string(72, 'o'), file.substr(kHeader, 80));  // old bytes stay
}

TEST_F(MemLogRingTest, DumpAfterAWrapIsOldestFirstAndReplacesALongerFile) {
  base::mem_log ring(kRing);
  ASSERT_NE(nullptr, ring.Open(nullptr, false));
  ASSERT_TRUE(ring.Append(std::string(200, 'a')));
  ASSERT_TRUE(ring.Append(std::string(100, 'b')));  // wraps: 56 blanks at the end
  const auto dump = dir_.path() / "dump.log";
  qel_test::WriteWholeFile(dump, std::string(10000, 'z'));  // a longer earlier file
  ASSERT_TRUE(ring.DumpToFile(dir_.wide("dump.log").c_str()));
  std::string file = qel_test::ReadWholeFile(dump);
  ASSERT_EQ(kHeader + kRing + 12, file.size());
  EXPECT_EQ(std::string(100, 'a') + std::string(56, ' ') + std::string(100, 'b'), file.substr(kHeader, kRing));
  EXPECT_EQ(std::string("\xA8\xB8", 2), file.substr(file.size() - 2));

  std::string errors;
  auto previous = plat::SetDebugOutputHook([&errors](std::string_view t) { errors += t; });
  EXPECT_FALSE(ring.DumpToFile(dir_.wide("no/such/folder/dump.log").c_str()));
  plat::SetDebugOutputHook(previous);
  EXPECT_NE(std::string::npos, errors.find("DumpToFile Error: "));
}

TEST_F(MemLogRingTest, ReaderGivesTheRecordsOfAWrappedRingInTimeOrder) {
  for (bool crypt : {false, true}) {
    SCOPED_TRACE(crypt ? "enciphered" : "plain");
    base::mem_log ring(1024);
    ASSERT_NE(nullptr, ring.Open(dir_.wide("r.log").c_str(), crypt));
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(ring.Write(Record(1700000000 + i, i), "message " + std::to_string(i)));
    ASSERT_TRUE(ring.wrapped());
    ASSERT_TRUE(ring.Write(Record(1700000100, 99), "pushes out the carry"));
    ring.Close();
    std::string text;
    auto report = log_tools::ReadLogContainer(
        qel_test::ReadWholeFile(dir_.path() / "r.log"), test_keys::Install().private_key,
        [&text](std::string_view t) { text += t; }, log_tools::KindHint::kMemoryRing);
    EXPECT_TRUE(report.complete()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_GT(report.records, 5u);
    // The newest complete records are there, in order, and the overwritten
    // oldest ones are not.
    size_t at37 = text.find("(37)]\tmessage 37");
    size_t at38 = text.find("(38)]\tmessage 38");
    size_t at39 = text.find("(39)]\tmessage 39");
    ASSERT_NE(std::string::npos, at37);
    ASSERT_NE(std::string::npos, at38);
    ASSERT_NE(std::string::npos, at39);
    EXPECT_LT(at37, at38);
    EXPECT_LT(at38, at39);
    EXPECT_EQ(std::string::npos, text.find("(0)]\tmessage 0"));
  }
}

TEST_F(MemLogRingTest, RecordsFromManyThreadsStayWholeInTheCipherStream) {
  base::mem_log ring(1 << 20);
  ASSERT_NE(nullptr, ring.Open(nullptr, true));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ring, t] {
      for (int i = 0; i < 300; ++i)
        ring.Write(Record(1700000000 + i, t), "thread " + std::to_string(t) + " record " + std::to_string(i) + ".");
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(ring.Write(Record(1700001000, 9), "last, pushes out the carry"));
  ASSERT_TRUE(ring.DumpToFile(dir_.wide("dump.log").c_str()));
  std::string text;
  auto report = log_tools::ReadLogContainer(
      qel_test::ReadWholeFile(dir_.path() / "dump.log"), test_keys::Install().private_key,
      [&text](std::string_view t) { text += t; }, log_tools::KindHint::kMemoryRing);
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(1201u, report.records);
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 300; ++i) {
      std::string whole =
          "(" + std::to_string(t) + ")]\tthread " + std::to_string(t) + " record " + std::to_string(i) + ".";
      ASSERT_NE(std::string::npos, text.find(whole)) << whole;
    }
  }
}

}  // namespace
