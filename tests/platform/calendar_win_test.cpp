// The Windows side of the calendar conversions: known UTC times, and local
// times that agree with the C runtime's own conversion. Windows only.
#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/calendar.h"

namespace {

TEST(WinCalendarTest, UtcFieldsOfKnownTimes) {
  struct Case {
    int64_t seconds;
    plat::CalendarTime expected;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 1, 0, 70, 4, 0, 0}},
      {1700000000, {20, 13, 22, 14, 10, 123, 2, 317, 0}},  // 2023-11-14 22:13:20, Tuesday
      {951782400, {0, 0, 0, 29, 1, 100, 2, 59, 0}},        // 2000-02-29, Tuesday
      {4102444799, {59, 59, 23, 31, 11, 199, 4, 364, 0}},  // 2099-12-31 23:59:59, Thursday
      {-86400, {0, 0, 0, 31, 11, 69, 3, 364, 0}},          // 1969-12-31, Wednesday
  };
  for (const Case& c : cases) {
    plat::CalendarTime t{};
    ASSERT_TRUE(plat::UtcCalendar(c.seconds, &t)) << c.seconds;
    EXPECT_EQ(t.second, c.expected.second) << c.seconds;
    EXPECT_EQ(t.minute, c.expected.minute) << c.seconds;
    EXPECT_EQ(t.hour, c.expected.hour) << c.seconds;
    EXPECT_EQ(t.day, c.expected.day) << c.seconds;
    EXPECT_EQ(t.month, c.expected.month) << c.seconds;
    EXPECT_EQ(t.year, c.expected.year) << c.seconds;
    EXPECT_EQ(t.weekday, c.expected.weekday) << c.seconds;
    EXPECT_EQ(t.year_day, c.expected.year_day) << c.seconds;
    EXPECT_EQ(t.daylight, 0) << c.seconds;
  }
  EXPECT_FALSE(plat::UtcCalendar(0, nullptr));
}

// The system's zone rules for the date converted, not today's offset: known
// local times in the zones this test knows (wine takes the zone from the
// host's TZ, so `TZ=America/New_York wine ...` selects one).
TEST(WinCalendarTest, LocalFieldsFollowTheZonesRulesForThatDate) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ASSERT_NE(GetDynamicTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
  const std::wstring key = zone.TimeZoneKeyName;
  struct Case {
    const wchar_t* zone;
    int64_t seconds;
    int32_t hour, minute, day, month, year_day, daylight;
  };
  const Case cases[] = {
      // 2023-11-14 22:13:20 UTC and 2024-07-03 09:46:40 UTC.
      {L"Eastern Standard Time", 1700000000, 17, 13, 14, 10, 317, 0},
      {L"Eastern Standard Time", 1720000000, 5, 46, 3, 6, 184, 1},
      {L"China Standard Time", 1700000000, 6, 13, 15, 10, 318, 0},
      {L"China Standard Time", 1720000000, 17, 46, 3, 6, 184, 0},
      {L"UTC", 1700000000, 22, 13, 14, 10, 317, 0},
      {L"Coordinated Universal Time", 1720000000, 9, 46, 3, 6, 184, 0},
  };
  int checked = 0;
  for (const Case& c : cases) {
    if (key != c.zone) continue;
    ++checked;
    plat::CalendarTime t{};
    ASSERT_TRUE(plat::LocalCalendar(c.seconds, &t)) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.seconds;
    EXPECT_EQ(t.day, c.day) << c.seconds;
    EXPECT_EQ(t.month, c.month) << c.seconds;
    EXPECT_EQ(t.year_day, c.year_day) << c.seconds;
    EXPECT_EQ(t.daylight, c.daylight) << c.seconds;
  }
  // Without a TZ variable the C runtime converts with the system's zone too.
  if (std::getenv("TZ") == nullptr) {
    for (int64_t seconds : {int64_t{1700000000}, int64_t{1720000000}, int64_t{1704067200}, int64_t{86400 * 200}}) {
      plat::CalendarTime t{};
      ASSERT_TRUE(plat::LocalCalendar(seconds, &t)) << seconds;
      __time64_t value = seconds;
      struct tm expected {};
      ASSERT_EQ(_localtime64_s(&expected, &value), 0);
      EXPECT_EQ(t.second, expected.tm_sec) << seconds;
      EXPECT_EQ(t.minute, expected.tm_min) << seconds;
      EXPECT_EQ(t.hour, expected.tm_hour) << seconds;
      EXPECT_EQ(t.day, expected.tm_mday) << seconds;
      EXPECT_EQ(t.month, expected.tm_mon) << seconds;
      EXPECT_EQ(t.year, expected.tm_year) << seconds;
      EXPECT_EQ(t.weekday, expected.tm_wday) << seconds;
      EXPECT_EQ(t.year_day, expected.tm_yday) << seconds;
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no known local times for this zone";
  EXPECT_FALSE(plat::LocalCalendar(0, nullptr));
}

}  // namespace
