#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "log/log_format.h"
#include "platform/debug_output.h"
#include "platform/text_encoding.h"
#include "scoped_env.h"

namespace {

// Record times are local times: the cases run in UTC.
class LogFormatTest : public ::testing::Test {
 protected:
  qel_test::ScopedTimeZone utc_{"UTC"};
};

// 2024-03-05 14:07:09 UTC.
constexpr int64_t kSeconds = 1709647629;

TEST_F(LogFormatTest, TimePatterns) {
  struct Case {
    const char* pattern;
    int32_t nanoseconds;
    const char* expected;
  } cases[] = {
      {"", 42000000, "2024-03-05 14:07:09.042"},
      {"%Y-%m-%d %H:%M:%S.%f", 7999999, "2024-03-05 14:07:09.007"},  // truncated, not rounded
      {"%S.%f6", 123456789, "09.123456"},
      {"%S.%f0", 123456789, "09.1230"},  // 0 is not a digit count
      {"%S.%f9", 5, "09.000000005"},
      {"%S.%f1", 987654321, "09.9"},
      {"%%f", 1, "%f"},  // escaped percent sign
      {"%%%f", 1000000, "%001"},
      {"%f%f", 2000000, "002002"},
      {".%Y%m%d-%H%M%S-%f", 42000000, ".20240305-140709-042"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::FormatLogTime(c.pattern, {kSeconds, c.nanoseconds}), c.expected) << c.pattern;
  }
  EXPECT_EQ(fmt::format("[{}]", base::log_time{kSeconds, 42000000}), "[2024-03-05 14:07:09.042]");
  EXPECT_EQ(fmt::format("{:%H.%f2}", base::log_time{kSeconds, 42000000}), "14.04");
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:%H"), base::log_time{kSeconds, 0}), fmt::format_error);
}

TEST_F(LogFormatTest, RecordAndConsoleLines) {
  base::log_record record;
  record.time = {kSeconds + 3600 * 24 * 365, 7999999};
  record.time = {1709629503, 7999999};  // 2024-03-05 09:05:03.007
  record.thread_id = 4321;
  record.file = "helper_btn.cpp";
  record.line = 88;
  record.level = base::LevelOf(3);
  record.message = "[helper_btn]init";
  std::string line;
  base::AppendRecordLine(line, record);
  EXPECT_EQ(line, "\n[2024-03-05 09:05:03.007][4321][NOTICE][helper_btn.cpp(88)]\t[helper_btn]init");
  std::string console;
  base::AppendConsoleLine(console, record);
  EXPECT_EQ(console, "\n[2024-03-05 09:05:03.007][4321][NOTICE]\t[helper_btn]init");
}

TEST(SourceNameTest, BaseName) {
  EXPECT_EQ(base::SourceBaseName("/a/b/c.cpp"), "c.cpp");
  EXPECT_EQ(base::SourceBaseName("C:\\src\\d.cpp"), "d.cpp");
  EXPECT_EQ(base::SourceBaseName("x(y).cpp"), "y).cpp");
  EXPECT_EQ(base::SourceBaseName("plain.cpp"), "plain.cpp");
}

TEST_F(LogFormatTest, FileNames) {
  const base::log_time t{kSeconds, 42000000};
  EXPECT_EQ(base::MakeLogFileNameAt(u"lumora", u"qel_helper", true, t), u"lumora.qel_helper.20240305-140709-042.log");
  EXPECT_EQ(base::MakeLogFileNameAt(u"lumora", u"qel_helper", false, t), u"lumora.qel_helper.log");
  EXPECT_EQ(base::MakeLogFileNameAt(u"lumora", u"", true, t), u"lumora.20240305-140709-042.log");
  EXPECT_EQ(base::MakeLogFileNameAt(u"lumora", u"", false, t), u"lumora.log");
}

TEST(JoinLogPathTest, Cases) {
  struct Case {
    const char16_t* folder;
    const char16_t* expected;
  } cases[] = {
      {u"C:\\logs\\ ", u"C:/logs/f.log"},
      {u"/var/log//", u"/var/log/f.log"},
      {u"rel", u"rel/f.log"},
      {u"", u"f.log"},
      {u"/ /", u"f.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::JoinLogPath(c.folder, u"f.log"), c.expected);
}

TEST(PrefixTest, SanitiseAndCheck) {
  std::vector<std::string> lines;
  auto previous = plat::SetDebugOutputHook([&](std::string_view t) { lines.emplace_back(t); });
  EXPECT_EQ(base::SanitizePrefix(u"my logs"), u"mylogs");
  EXPECT_EQ(base::SanitizePrefix(u" a/b\\c:d\t"), u"abcd");
  EXPECT_TRUE(lines.empty());
  for (char16_t c : std::u16string(u"/,|<>:#$%{}[]'\"^!?+* ")) {
    std::u16string p = u"x";
    p.push_back(c);
    EXPECT_FALSE(base::CheckPrefix(p)) << static_cast<int>(c);
  }
  EXPECT_TRUE(base::CheckPrefix(u"lumora"));
  lines.clear();
  EXPECT_EQ(base::SanitizePrefix(u"a#b"), u"");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Illegal character [#] in logname prefix: [a#b]");
  lines.clear();
  EXPECT_FALSE(base::CheckPrefix(u""));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Empty filename prefix is not allowed");
  plat::SetDebugOutputHook(previous);
}

}  // namespace
