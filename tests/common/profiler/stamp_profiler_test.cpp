#include "profiler/stamp_profiler.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/process_info.h"
#include "temp_folder.h"

namespace {

// Each case runs in a folder of its own, since the file goes to the current directory.
class StampProfiler : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    stamp_stop();
    std::filesystem::current_path(previous_);
  }
  std::vector<std::string> Lines() const {
    std::ifstream in(dir_ / "stamp_record.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool FileExists() const { return std::filesystem::exists(dir_ / "stamp_record.log"); }

  qel_test::TempFolder temp_{"stamp_test"};
  const std::filesystem::path dir_ = temp_.path();
  std::filesystem::path previous_;
};

TEST_F(StampProfiler, NothingIsRecordedOutsideInitAndStop) {
  stamp_record("ignored");
  stamp_stop();
  EXPECT_FALSE(FileExists());

  ASSERT_TRUE(stamp_init());
  stamp_record("kept");
  stamp_stop();
  stamp_record("after stop");
  stamp_stop();
  ASSERT_EQ(Lines().size(), 1u);
}

TEST_F(StampProfiler, LinesShowLabelsAndMillisecondsSinceTheFirstStamp) {
  plat::ScopedFakeClock clock;
  ASSERT_TRUE(stamp_init());
  stamp_record("sys_begin");
  clock.clock().AdvanceMs(5);
  stamp_record("sys_end");
  clock.clock().AdvanceMs(1234);
  const std::string long_label(100, 'L');
  stamp_record(long_label.c_str());
  stamp_stop();

  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(71, ' ') + "sys_begin\t" + std::string(7, ' ') + "0.000");
  EXPECT_EQ(lines[1], std::string(73, ' ') + "sys_end\t" + std::string(7, ' ') + "5.000");
  // The label keeps 79 characters, so it fills 79 of the 80 columns.
  EXPECT_EQ(lines[2], " " + std::string(79, 'L') + "\t" + std::string(4, ' ') + "1239.000");
}

TEST_F(StampProfiler, StampsBeyondTheBufferAreIgnored) {
  ASSERT_TRUE(stamp_init());
  for (size_t i = 0; i < kStampCapacity; ++i) stamp_record("s");
  stamp_record("one too many");
  stamp_stop();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), kStampCapacity);
  EXPECT_EQ(lines.back().find("one too many"), std::string::npos);
}

TEST_F(StampProfiler, DumpWithoutAFolderToWriteToDoesNothing) {
  ASSERT_TRUE(stamp_init());
  stamp_record("x");
  std::filesystem::create_directories(dir_ / "stamp_record.log");  // a folder in the file's place
  stamp_dump();
  stamp_stop();
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "stamp_record.log"));
}

}  // namespace
