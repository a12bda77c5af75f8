// Date, time, datetime and address values: checks, order, texts, strptime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "scoped_env.h"
#include "vyr/vyr_datetime.h"

namespace {

using qel_test::ScopedTimeZone;

TEST(VyrDateTime, DateChecks) {
  struct Case {
    int16_t year;
    uint8_t month, day;
    int valid;
  } cases[] = {
      {2023, 2, 29, 0}, {2024, 2, 29, 1}, {2000, 2, 29, 1},  {1900, 2, 29, 0}, {2024, 4, 31, 0},
      {2024, 4, 30, 1}, {2024, 13, 1, 0}, {2024, 0, 0, 1},   {2024, 1, 32, 0}, {9999, 12, 31, 1},
      {-9999, 1, 1, 1}, {10000, 1, 1, 0}, {-10000, 1, 1, 0},
  };
  for (const Case& c : cases) {
    vyr_date_t d{c.year, c.month, c.day};
    EXPECT_EQ(vyr_date_is_valid(&d), c.valid) << c.year << "-" << int(c.month) << "-" << int(c.day);
  }
  EXPECT_EQ(vyr_date_is_valid(nullptr), 0);
  EXPECT_EQ(vyr_is_leap_year(2024), 1);
  EXPECT_EQ(vyr_is_leap_year(2100), 0);
  EXPECT_EQ(vyr_is_leap_year(2400), 1);
}

TEST(VyrDateTime, TimeAndDatetimeChecks) {
  vyr_time_t t{999, 59, 59};
  EXPECT_EQ(vyr_time_is_valid(&t), 1);
  t = {-999, 0, 0};
  EXPECT_EQ(vyr_time_is_valid(&t), 1);
  t = {1000, 0, 0};
  EXPECT_EQ(vyr_time_is_valid(&t), 0);
  t = {1, 60, 0};
  EXPECT_EQ(vyr_time_is_valid(&t), 0);

  vyr_datetime_t dt{{2024, 3, 5}, {23, 59, 59}};
  EXPECT_EQ(vyr_datetime_is_valid(&dt), 1);
  dt.time.hours = 24;
  EXPECT_EQ(vyr_datetime_is_valid(&dt), 0);
  dt.time.hours = -1;  // a clock time of day cannot be negative
  EXPECT_EQ(vyr_datetime_is_valid(&dt), 0);
  dt = {{2023, 2, 29}, {1, 0, 0}};
  EXPECT_EQ(vyr_datetime_is_valid(&dt), 0);
}

TEST(VyrDateTime, Compare) {
  vyr_date_t a{2024, 3, 5}, b{2024, 3, 6}, c{-1, 12, 31};
  EXPECT_EQ(vyr_compare_date(&a, &b), -1);
  EXPECT_EQ(vyr_compare_date(&b, &a), 1);
  EXPECT_EQ(vyr_compare_date(&a, &a), 0);
  EXPECT_EQ(vyr_compare_date(&c, &a), -1);  // the year is signed
  vyr_time_t t1{-5, 0, 0}, t2{1, 200, 0};
  EXPECT_EQ(vyr_compare_time(&t1, &t2), -1);
  vyr_time_t t3{1, 200, 0}, t4{1, 100, 255};
  EXPECT_EQ(vyr_compare_time(&t3, &t4), 1);  // bytes compare unsigned
  vyr_datetime_t d1{{2024, 3, 5}, {10, 0, 0}}, d2{{2024, 3, 5}, {9, 59, 59}}, d3{{2024, 3, 4}, {23, 0, 0}};
  EXPECT_EQ(vyr_compare_datetime(&d1, &d2), 1);
  EXPECT_EQ(vyr_compare_datetime(&d3, &d2), -1);
  EXPECT_EQ(vyr_compare_datetime(&d1, &d1), 0);
  EXPECT_EQ(vyr_compare_date(nullptr, &a), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_compare_time(&t1, nullptr), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_compare_datetime(nullptr, nullptr), VYR_ERR_ARGUMENT);
}

TEST(VyrDateTime, ReadTexts) {
  vyr_date_t d{};
  EXPECT_EQ(vyr_date_from_text(&d, "2024-03-05 trailing"), 0);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 5);
  struct Case {
    const char* text;
    int32_t code;
  } dates[] = {
      {"2024-02-29", 0},
      {"2023-02-29", VYR_ERR_BAD_DATE},
      {"2024-13-01", VYR_ERR_BAD_DATE},
      {"65537-01-01", VYR_ERR_BAD_DATE},  // 65537 would wrap to 1 in 16 bits
      {"2024-257-01", VYR_ERR_BAD_DATE},  // 257 would wrap to 1 in 8 bits
      {"2024/03/05", VYR_ERR_BAD_DATE},
      {"", VYR_ERR_BAD_DATE},
  };
  for (const Case& c : dates) EXPECT_EQ(vyr_date_from_text(&d, c.text), c.code) << c.text;

  vyr_time_t t{};
  Case times[] = {{"999:59:59", 0},
                  {"-999:00:00", 0},
                  {"100:00:00", 0},
                  {"1000:00:00", VYR_ERR_BAD_TIME},
                  {"1:60:00", VYR_ERR_BAD_TIME},
                  {"1:-1:00", VYR_ERR_BAD_TIME},
                  {"x", VYR_ERR_BAD_TIME}};
  for (const Case& c : times) EXPECT_EQ(vyr_time_from_text(&t, c.text), c.code) << c.text;
  ASSERT_EQ(vyr_time_from_text(&t, "-12:34:56"), 0);
  EXPECT_EQ(t.hours, -12);
  EXPECT_EQ(t.minutes, 34);
  EXPECT_EQ(t.seconds, 56);

  vyr_datetime_t dt{};
  Case datetimes[] = {{"2024-03-05 17:08:09", 0},
                      {"2024-03-05  7:08:09", 0},
                      {"2024-03-05 24:00:00", VYR_ERR_BAD_DATETIME},
                      {"2024-03-05 -1:00:00", VYR_ERR_BAD_DATETIME},
                      {"2024-02-30 01:00:00", VYR_ERR_BAD_DATETIME},
                      {"2024-03-05", VYR_ERR_BAD_DATETIME}};
  for (const Case& c : datetimes) EXPECT_EQ(vyr_datetime_from_text(&dt, c.text), c.code) << c.text;
  ASSERT_EQ(vyr_datetime_from_text(&dt, "2024-03-05 17:08:09"), 0);
  vyr_datetime_t want{{2024, 3, 5}, {17, 8, 9}};
  EXPECT_EQ(vyr_compare_datetime(&dt, &want), 0);

  EXPECT_EQ(vyr_date_from_text(nullptr, "2024-01-01"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_time_from_text(&t, nullptr), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_datetime_from_text(nullptr, "x"), VYR_ERR_ARGUMENT);
}

TEST(VyrDateTime, WriteTexts) {
  char buffer[32];
  vyr_date_t d{2024, 3, 5};
  EXPECT_STREQ(vyr_date_to_text(&d, buffer, sizeof buffer), "2024-03-05");
  d = {5, 3, 5};
  EXPECT_STREQ(vyr_date_to_text(&d, buffer, sizeof buffer), "   5-03-05");
  EXPECT_STREQ(vyr_date_to_text(&d, buffer, 10), "");  // ten characters need eleven bytes
  EXPECT_STREQ(vyr_date_to_text(&d, buffer, 11), "   5-03-05");
  EXPECT_STREQ(vyr_date_to_text(nullptr, buffer, 11), "");
  vyr_time_t t{7, 8, 9};
  EXPECT_STREQ(vyr_time_to_text(&t, buffer, sizeof buffer), "  7:08:09");
  t = {-120, 0, 1};
  EXPECT_STREQ(vyr_time_to_text(&t, buffer, sizeof buffer), "-120:00:01");
  vyr_datetime_t dt{{2024, 3, 5}, {17, 8, 9}};
  EXPECT_STREQ(vyr_datetime_to_text(&dt, buffer, sizeof buffer), "2024-03-05 17:08:09");
  EXPECT_STREQ(vyr_datetime_to_text(&dt, buffer, 19), "");
  EXPECT_STREQ(vyr_datetime_text(&dt), "2024-03-05 17:08:09");
  EXPECT_STREQ(vyr_date_text(&dt.date), "2024-03-05");
  EXPECT_STREQ(vyr_time_text(&dt.time), " 17:08:09");
  EXPECT_STREQ(vyr_time_text(nullptr), "");

  // Each thread answers in its own buffer.
  const char* mine = vyr_date_text(&dt.date);
  std::thread other([] {
    vyr_date_t d{1999, 12, 31};
    EXPECT_STREQ(vyr_date_text(&d), "1999-12-31");
  });
  other.join();
  EXPECT_STREQ(mine, "2024-03-05");
}

TEST(VyrDateTime, LocalTimeFollowsTimeZone) {
  ScopedTimeZone zone("UTC-8");  // eight hours east of UTC, no daylight saving
  vyr_datetime_t dt{{2024, 3, 5}, {8, 0, 0}};
  int32_t t = 0;
  ASSERT_EQ(vyr_datetime_to_time(&t, &dt), 0);
  EXPECT_EQ(t, 1709596800);  // 2024-03-05 00:00:00 UTC
  vyr_datetime_t back{};
  ASSERT_EQ(vyr_datetime_from_time(&back, t + 3661), 0);
  vyr_datetime_t want{{2024, 3, 5}, {9, 1, 1}};
  EXPECT_EQ(vyr_compare_datetime(&back, &want), 0);

  dt.time.hours = -1;
  EXPECT_EQ(vyr_datetime_to_time(&t, &dt), VYR_ERR_BAD_DATETIME);
  dt = {{2023, 2, 29}, {0, 0, 0}};
  EXPECT_EQ(vyr_datetime_to_time(&t, &dt), VYR_ERR_BAD_DATETIME);
  EXPECT_EQ(vyr_datetime_to_time(nullptr, &dt), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_datetime_from_time(nullptr, 0), VYR_ERR_ARGUMENT);

  std::tm cal{};
  cal.tm_year = 124;
  cal.tm_mon = 2;
  cal.tm_mday = 5;
  cal.tm_hour = 8;
  EXPECT_EQ(vyr_mktime(&cal), 1709596800);
}

TEST(VyrDateTime, Addresses) {
  vyr_ip_t ip = 0;
  ASSERT_EQ(vyr_ip_from_text(&ip, "192.168.1.20"), 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&ip);
  EXPECT_EQ(b[0], 192);
  EXPECT_EQ(b[3], 20);
  char text[16];
  EXPECT_STREQ(vyr_ip_to_text(ip, text, sizeof text), "192.168.1.20");
  EXPECT_EQ(vyr_ip_to_text(ip, text, 12), nullptr);
  ASSERT_EQ(vyr_ip_from_text(&ip, "10.1"), 0);  // the classic short forms
  EXPECT_STREQ(vyr_ip_to_text(ip, text, sizeof text), "10.0.0.1");
  ASSERT_EQ(vyr_ip_from_text(&ip, "0x7f.0.0.01"), 0);
  EXPECT_STREQ(vyr_ip_to_text(ip, text, sizeof text), "127.0.0.1");
  for (const char* bad : {"255.255.255.255", "1.2.3.256", "1.2.3.4.5", "a.b.c.d", "", "1..2", "08.1.1.1"}) {
    ip = 0;
    EXPECT_EQ(vyr_ip_from_text(&ip, bad), VYR_ERR_BAD_IP) << bad;
    EXPECT_EQ(ip, 0xffffffffu) << bad;
  }
  EXPECT_EQ(vyr_ip_from_text(nullptr, "1.2.3.4"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_ip_from_int(&ip, 0x04030201u), 0);
  EXPECT_STREQ(vyr_ip_to_text(ip, text, sizeof text), "1.2.3.4");
  EXPECT_EQ(vyr_ip_from_int(nullptr, 1), VYR_ERR_ARGUMENT);
}

TEST(VyrDateTime, Strptime) {
  struct Case {
    const char* text;
    int hour;
  } meridians[] = {{"05 pm", 17}, {"12 am", 0}, {"12 pm", 12}, {"05 am", 5}, {"11 PM", 23}};
  for (const Case& c : meridians) {
    std::tm cal{};
    ASSERT_NE(vyr_strptime(c.text, "%I %p", &cal), nullptr) << c.text;
    EXPECT_EQ(cal.tm_hour, c.hour) << c.text;
  }

  std::tm cal{};
  const char* rest = vyr_strptime("January 7 2024 rest", "%B %d %Y", &cal);
  ASSERT_NE(rest, nullptr);  // the full name is taken, not "Jan" and a stray "uary"
  EXPECT_STREQ(rest, " rest");
  EXPECT_EQ(cal.tm_mon, 0);
  EXPECT_EQ(cal.tm_mday, 7);
  EXPECT_EQ(cal.tm_year, 124);
  cal = {};
  ASSERT_NE(vyr_strptime("sep 3", "%b %e", &cal), nullptr);
  EXPECT_EQ(cal.tm_mon, 8);
  cal = {};
  ASSERT_NE(vyr_strptime("Wednesday,Wed", "%A,%a", &cal), nullptr);
  EXPECT_EQ(cal.tm_wday, 3);

  cal = {};
  ASSERT_NE(vyr_strptime("Tue Mar  5 17:08:09 2024", "%c", &cal), nullptr);
  EXPECT_EQ(cal.tm_wday, 2);
  EXPECT_EQ(cal.tm_mon, 2);
  EXPECT_EQ(cal.tm_mday, 5);
  EXPECT_EQ(cal.tm_hour, 17);
  EXPECT_EQ(cal.tm_sec, 9);
  EXPECT_EQ(cal.tm_year, 124);
  cal = {};
  ASSERT_NE(vyr_strptime("03/05/24", "%D", &cal), nullptr);
  EXPECT_EQ(cal.tm_year, 124);
  ASSERT_NE(vyr_strptime("03/05/85", "%D", &cal), nullptr);
  EXPECT_EQ(cal.tm_year, 85);
  cal = {};
  ASSERT_NE(vyr_strptime("20 100%\t\n", "%C %j%%%t%n", &cal), nullptr);
  EXPECT_EQ(cal.tm_year, 100);
  EXPECT_EQ(cal.tm_yday, 99);
  cal = {};
  ASSERT_NE(vyr_strptime("7:05", "%R", &cal), nullptr);
  EXPECT_EQ(cal.tm_min, 5);
  cal = {};
  ASSERT_NE(vyr_strptime("2024:03:05", "%x", &cal), nullptr);
  EXPECT_EQ(cal.tm_mday, 5);
  cal = {};
  ASSERT_NE(vyr_strptime("7", "%u", &cal), nullptr);
  EXPECT_EQ(cal.tm_wday, 6);

  // Week numbers (year 2024: base day 1, shift 0).
  cal = {};
  cal.tm_year = 124;
  cal.tm_wday = 3;
  ASSERT_NE(vyr_strptime("2", "%U", &cal), nullptr);
  EXPECT_EQ(cal.tm_yday, 3 + 14 - 1);
  cal.tm_wday = 0;
  ASSERT_NE(vyr_strptime("0", "%U", &cal), nullptr);
  EXPECT_EQ(cal.tm_yday, 0);
  EXPECT_EQ(cal.tm_wday, 1);
  cal.tm_wday = 0;
  ASSERT_NE(vyr_strptime("1", "%W", &cal), nullptr);
  EXPECT_EQ(cal.tm_yday, 6 + 7);
  cal.tm_year = 60;  // before 1971: base day 4, shift 3
  cal.tm_wday = 1;
  vyr_yday_from_week_v(&cal, 0);
  EXPECT_EQ(cal.tm_yday, 0);
  EXPECT_EQ(cal.tm_wday, 3);
  EXPECT_EQ(vyr_week_base_day(1970), 4);
  EXPECT_EQ(vyr_week_base_day(1971), 1);

  cal = {};
  EXPECT_EQ(vyr_strptime("x", "%H", &cal), nullptr);  // no digit
  EXPECT_EQ(vyr_strptime("12-", "%H:", &cal), nullptr);
  EXPECT_EQ(vyr_strptime("Smarch", "%B", &cal), nullptr);
  const char* text = "as is";
  EXPECT_EQ(vyr_strptime(text, "", &cal), text);
  EXPECT_NE(vyr_strptime("   12", " %H", &cal), nullptr);
  EXPECT_NE(vyr_strptime("%", "%q", &cal), nullptr);   // unknown conversion: a lone '%'
  EXPECT_NE(vyr_strptime("-q", "%q", &cal), nullptr);  // or one skipped character, then the letter
  EXPECT_EQ(vyr_strptime("-r", "%q", &cal), nullptr);

  const char* names[] = {"am", "pm"};
  const char* p = "PMx";
  EXPECT_EQ(vyr_match_name(&p, names, 2), 1);
  EXPECT_STREQ(p, "x");
  EXPECT_EQ(vyr_match_name(&p, names, 2), -1);
}

}  // namespace
