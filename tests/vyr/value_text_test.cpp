// Printing and scanning of single entry values, and the GBK wide-text conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "vyr/vyr_value_text.h"

namespace {

// "中文" in GBK.
const char kZhongGbk[] = "\xD6\xD0";
const char kZhongWenGbk[] = "\xD6\xD0\xCE\xC4";

// A Values record with `bytes` at the entry's offset.
struct Record {
  std::vector<char> host = std::vector<char>(static_cast<size_t>(vyr_get_meta_size(values_meta("Values"))), 0);
  const vyr_entry* entry;
  explicit Record(const char* name) : entry(values_entry("Values", name)) {}
  char* at() { return host.data() + vyr_get_entry_host_offset(entry); }
  template <typename T>
  Record& put(const T& value) {
    std::memcpy(at(), &value, sizeof value);
    return *this;
  }
  Record& put_bytes(const void* p, size_t n) {
    std::memcpy(at(), p, n);
    return *this;
  }
  const char* end() { return host.data() + host.size(); }
};

struct Printed {
  int32_t code;
  std::string text;
  std::ptrdiff_t moved;
};

Printed print(Record& r, bool json, int32_t room = 256) {
  std::vector<char> out(static_cast<size_t>(room) + 1, '\0');
  vyr_output o{VYR_OUTPUT_MEMORY, out.data(), room, nullptr};
  const char* cursor = r.at();
  int32_t code = json ? vyr_print_value_json(&o, r.entry, &cursor, r.end())
                      : vyr_print_value(&o, values_metalib(), r.entry, &cursor, r.end());
  return {code, std::string(out.data(), static_cast<size_t>(o.next - out.data())), cursor - r.at()};
}

template <typename T>
Printed print_value(const char* entry, const T& value, bool json = false) {
  Record r(entry);
  r.put(value);
  return print(r, json);
}

TEST(VyrOutput, MemoryAndStream) {
  char buffer[8];
  vyr_output o{VYR_OUTPUT_MEMORY, buffer, 5, nullptr};
  EXPECT_EQ(vyr_output_printf(&o, "%s", "hello"), VYR_ERR_OUTPUT_FULL);
  EXPECT_EQ(o.next, buffer);
  EXPECT_EQ(o.left, 5);
  EXPECT_EQ(vyr_output_printf(&o, "%d", 1234), 0);
  EXPECT_EQ(o.next, buffer + 4);
  EXPECT_EQ(o.left, 1);
  EXPECT_STREQ(buffer, "1234");
  EXPECT_EQ(vyr_output_printf(&o, "x"), VYR_ERR_OUTPUT_FULL);

  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  vyr_output s{VYR_OUTPUT_STREAM, nullptr, 0, stream};
  EXPECT_EQ(vyr_output_printf(&s, "%s-%d", "ab", 7), 0);
  std::rewind(stream);
  char read[16] = {};
  ASSERT_NE(std::fgets(read, sizeof read, stream), nullptr);
  EXPECT_STREQ(read, "ab-7");
  std::fclose(stream);

  std::string path = ::testing::TempDir() + "vyr2_read_only.txt";
  FILE* make = std::fopen(path.c_str(), "w");
  ASSERT_NE(make, nullptr);
  std::fclose(make);
  FILE* read_only = std::fopen(path.c_str(), "r");
  ASSERT_NE(read_only, nullptr);
  vyr_output bad{VYR_OUTPUT_STREAM, nullptr, 0, read_only};
  EXPECT_EQ(vyr_output_printf(&bad, "text"), VYR_ERR_OUTPUT_WRITE);
  std::fclose(read_only);
  std::remove(path.c_str());

  vyr_output other{3, buffer, 8, nullptr};
  EXPECT_EQ(vyr_output_printf(&other, "x"), VYR_ERR_OUTPUT_KIND);
}

TEST(VyrPrintValue, PlainForms) {
  struct Case {
    Printed got;
    const char* text;
    int moved;
  } cases[] = {
      {print_value("U8", uint8_t{10}), "0xa", 1},
      {print_value("U8c", uint8_t{1}), "RED", 1},
      {print_value("U8c", uint8_t{3}), "0x3", 1},
      {print_value("I8", int8_t{-3}), "-3", 1},
      {print_value("I8", int8_t{7}), "SHADE", 1},
      {print_value("I16", int16_t{-2}), "-2", 2},
      {print_value("U16", uint16_t{65535}), "65535", 2},
      {print_value("I32", int32_t{2}), "GREEN", 4},
      {print_value("I32", int32_t{-1}), "-1", 4},
      {print_value("U32", uint32_t{200}), "BLUE", 4},
      {print_value("U32", uint32_t{4000000000u}), "4000000000", 4},
      {print_value("L", int32_t{-7}), "-7", 4},
      {print_value("UL", uint32_t{4000000000u}), "4000000000", 4},
      {print_value("I64", int64_t{-90000000000}), "-90000000000", 8},
      {print_value("U64", uint64_t{18446744073709551615u}), "18446744073709551615", 8},
      {print_value("D", vyr_date_t{2024, 3, 5}), "2024-03-05", 4},
      {print_value("T", vyr_time_t{7, 8, 9}), "  7:08:09", 4},
      {print_value("DT", vyr_datetime_t{{2024, 3, 5}, {17, 8, 9}}), "2024-03-05 17:08:09", 8},
      {print_value("F", 1.5f), "1.500000", 4},
      {print_value("Db", -2.25), "-2.250000", 8},
      {print_value("Ip", uint8_t{10}), "10.0.0.0", 4},
      {print_value("W", char16_t{u'中'}), kZhongGbk, 2},
      {print_value("M", int32_t{5}), "", 0},
      {print_value("Sub", int32_t{5}), "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.code, 0) << c.text;
    EXPECT_EQ(c.got.text, c.text);
    EXPECT_EQ(c.got.moved, c.moved) << c.text;
  }
  Record ip("Ip");
  const uint8_t address[] = {10, 1, 2, 3};
  ip.put_bytes(address, 4);
  EXPECT_EQ(print(ip, false).text, "10.1.2.3");

  Record addr("Addr");
  addr.put_bytes("a/b", 4);
  Printed p = print(addr, false);
  EXPECT_EQ(p.text, "a/b");
  EXPECT_EQ(p.moved, 16);  // the field size

  Record wide("Wide");
  wide.put_bytes(u"中文", 6);
  p = print(wide, false);
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(p.text, kZhongWenGbk);
  EXPECT_EQ(p.moved, 16);
}

TEST(VyrPrintValue, FailuresAndDetailText) {
  Record name("Name");  // 8 bytes
  name.put_bytes("abcdefgh", 8);
  vyr_append_error_text("; stale");
  Printed p = print(name, false);
  EXPECT_EQ(p.code, VYR_ERR_STRING_LENGTH);
  EXPECT_EQ(p.moved, 0);
  EXPECT_NE(std::strstr(vyr_error_text(), "failed to output value of entry<Name>"), nullptr) << vyr_error_text();
  EXPECT_EQ(std::strstr(vyr_error_text(), "stale"), nullptr);

  // An output that is full: the cursor still moves on.
  Record date("D");
  date.put(vyr_date_t{2024, 3, 5});
  p = print(date, false, 4);
  EXPECT_EQ(p.code, VYR_ERR_OUTPUT_FULL);
  EXPECT_EQ(p.moved, 4);
  EXPECT_NE(std::strstr(vyr_error_text(), "entry<D>, consume input buffer from"), nullptr) << vyr_error_text();

  // A value that would run past the host end.
  Record number("I32");
  vyr_output o{VYR_OUTPUT_MEMORY, nullptr, 0, nullptr};
  char out[16];
  o.next = out;
  o.left = sizeof out;
  const char* cursor = number.at();
  EXPECT_EQ(vyr_print_value(&o, values_metalib(), number.entry, &cursor, number.at() + 2), VYR_ERR_HOST_NO_SPACE);
  EXPECT_EQ(cursor, number.at());
  EXPECT_EQ(vyr_print_value_json(&o, number.entry, &cursor, number.at() + 2), VYR_ERR_HOST_NO_SPACE);

  // A successful print leaves no detail text behind.
  Record ok("I32");
  EXPECT_EQ(print(ok, false).code, 0);
  EXPECT_STREQ(vyr_error_text(), "no detail error");
}

TEST(VyrPrintValue, JsonForms) {
  struct Case {
    Printed got;
    const char* text;
  } cases[] = {
      {print_value("U8", uint8_t{10}, true), "10"},
      {print_value("U8c", uint8_t{1}, true), "1"},
      {print_value("I8", int8_t{-3}, true), "-3"},
      {print_value("U32", uint32_t{4000000000u}, true), "4000000000"},
      {print_value("I64", int64_t{-5}, true), "-5"},
      {print_value("D", vyr_date_t{2024, 3, 5}, true), "\"2024-03-05\""},
      {print_value("T", vyr_time_t{7, 8, 9}, true), "\"  7:08:09\""},
      {print_value("F", 0.5f, true), "0.500000"},
      {print_value("W", char16_t{u'"'}, true), "\"\\\"\""},
      {print_value("M", int32_t{1}, true), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.code, 0) << c.text;
    EXPECT_EQ(c.got.text, c.text);
  }
  struct Text {
    const char* value;
    const char* json;
  } texts[] = {
      {"a/b", "\"a\\/b\""},
      {"q\"\\", "\"q\\\"\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"\xD6\xD0", "\"\xD6\xD0\""},
  };
  for (const Text& t : texts) {
    Record r("Addr");
    r.put_bytes(t.value, std::strlen(t.value) + 1);
    Printed p = print(r, true);
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.text, t.json);
    EXPECT_EQ(p.moved, 16);
  }
  Record wide("Wide");
  wide.put_bytes(u"中文", 6);
  EXPECT_EQ(print(wide, true).text, std::string("\"") + kZhongWenGbk + "\"");
  const char16_t lone[] = {0xD800, 0};
  wide.put_bytes(lone, sizeof lone);
  EXPECT_EQ(print(wide, true).text, "\"\"");

  // Failures inside a string leave the cursor at the string.
  Record longer("Addr");
  longer.put_bytes("abcdefgh", 9);
  Printed p = print(longer, true, 6);
  EXPECT_EQ(p.code, VYR_ERR_OUTPUT_FULL);
  EXPECT_EQ(p.moved, 0);
  Record unterminated("Name");
  unterminated.put_bytes("abcdefgh", 8);
  p = print(unterminated, true);
  EXPECT_EQ(p.code, VYR_ERR_STRING_LENGTH);
  EXPECT_EQ(p.moved, 0);
  // Outside strings the cursor moves on even when the output is full.
  Record date("D");
  p = print(date, true, 3);
  EXPECT_EQ(p.code, VYR_ERR_OUTPUT_FULL);
  EXPECT_EQ(p.moved, 4);
}

struct Scanned {
  int32_t code;
  int32_t room;
  std::vector<char> host;
};

Scanned scan(const char* entry, const char* text, int32_t room = 64, int unescape = 0) {
  Scanned s{0, room, std::vector<char>(64, '#')};
  s.code = vyr_scan_value(values_metalib(), values_entry("Values", entry), s.host.data(), &s.room, text, unescape);
  return s;
}

template <typename T>
T value_of(const Scanned& s) {
  T v;
  std::memcpy(&v, s.host.data(), sizeof v);
  return v;
}

TEST(VyrScanValue, Integers) {
  struct Case {
    const char* entry;
    const char* text;
    int32_t code;
    int64_t value;
  } cases[] = {
      {"U8", "300", VYR_ERR_VALUE_RANGE, 0},
      {"U8", "0x1F", 0, 31},
      {"U8", "255", 0, 255},
      {"U8", "-1", VYR_ERR_VALUE_RANGE, 0},
      {"U8c", "BLUE", 0, 200},
      {"U8c", "COLOR_BLUE", 0, 200},
      {"I8", "RED", 0, 1},
      {"I8", "BLUE", VYR_ERR_VALUE_RANGE, 0},
      {"I8", "-128", 0, -128},
      {"I8", "-129", VYR_ERR_VALUE_RANGE, 0},
      {"I16", "NEG", 0, -5},
      {"I16", "UNKNOWN", VYR_ERR_NO_MACRO, 0},
      {"I16", "010", 0, 8},
      {"U16", "65536", VYR_ERR_VALUE_RANGE, 0},
      {"I32", "0x7fffffff", 0, 2147483647},
      {"I32", "GREEN", 0, 2},
      {"L", "-9", 0, -9},
      {"U32", "-1", VYR_ERR_VALUE_RANGE, 0},
      {"U32", "4294967295", 0, 4294967295},
      {"U32", "4294967296", VYR_ERR_VALUE_RANGE, 0},
      {"U32", "COLOR_BLUE", 0, 200},
      {"U32", "BLUE", 0, 200},
      {"U32", "NAME_LEN", 0, 8},
      {"U32", "BIG", 0, 3000000000},
      {"U32", "bogus", VYR_ERR_NO_MACRO, 0},
      {"UL", "0x10", 0, 16},
  };
  for (const Case& c : cases) {
    Scanned s = scan(c.entry, c.text);
    EXPECT_EQ(s.code, c.code) << c.entry << " " << c.text;
    if (s.code != 0) continue;
    int32_t unit = vyr_get_entry_unit_size(values_entry("Values", c.entry));
    EXPECT_EQ(s.room, unit) << c.entry;
    int64_t got = 0;
    bool is_signed = std::strcmp(c.entry, "I8") == 0 || std::strcmp(c.entry, "I16") == 0 ||
                     std::strcmp(c.entry, "I32") == 0 || std::strcmp(c.entry, "L") == 0;
    if (unit == 1) got = is_signed ? value_of<int8_t>(s) : value_of<uint8_t>(s);
    if (unit == 2) got = is_signed ? value_of<int16_t>(s) : value_of<uint16_t>(s);
    if (unit == 4) got = is_signed ? int64_t{value_of<int32_t>(s)} : int64_t{value_of<uint32_t>(s)};
    EXPECT_EQ(got, c.value) << c.entry << " " << c.text;
    EXPECT_EQ(s.host[static_cast<size_t>(unit)], '#') << "wrote past the value";
  }
  EXPECT_EQ(value_of<int64_t>(scan("I64", "-0x10")), -16);
  EXPECT_EQ(value_of<uint64_t>(scan("U64", "18446744073709551615")), 18446744073709551615u);
  EXPECT_EQ(scan("I32", "5", 3).code, VYR_ERR_HOST_NO_SPACE);
  EXPECT_EQ(vyr_scan_value(values_metalib(), nullptr, nullptr, nullptr, "1", 0), VYR_ERR_ARGUMENT);
}

TEST(VyrScanValue, OtherValues) {
  Scanned s = scan("D", "2024-03-05");
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(value_of<vyr_date_t>(s).day, 5);
  EXPECT_EQ(scan("D", "2023-02-29").code, VYR_ERR_BAD_DATE);
  EXPECT_EQ(scan("T", "100:00:00").code, 0);
  EXPECT_EQ(scan("T", "1000:00:00").code, VYR_ERR_BAD_TIME);
  s = scan("DT", "2024-03-05 17:08:09");
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(s.room, 8);
  EXPECT_EQ(value_of<vyr_datetime_t>(s).time.hours, 17);
  EXPECT_EQ(scan("DT", "2024-03-05 -3:00:00").code, VYR_ERR_BAD_DATETIME);
  EXPECT_FLOAT_EQ(value_of<float>(scan("F", "1.25")), 1.25f);
  EXPECT_DOUBLE_EQ(value_of<double>(scan("Db", "-2.5e3")), -2500.0);
  s = scan("Ip", "1.2.3.4");
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(static_cast<uint8_t>(s.host[0]), 1);
  EXPECT_EQ(static_cast<uint8_t>(s.host[3]), 4);
  EXPECT_EQ(scan("Ip", "255.255.255.255").code, VYR_ERR_BAD_IP);
  EXPECT_EQ(value_of<char16_t>(scan("W", "A")), u'A');
  EXPECT_EQ(value_of<char16_t>(scan("W", "\xD6\xD0\xCE\xC4")), u'中');
  EXPECT_EQ(scan("W", "\xff\xff").code, VYR_ERR_VALUE_RANGE);

  // A money value occupies its unit, so that a walk over the record moves on.
  s = scan("M", "12");
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.room, 4);
  s = scan("Sub", "12");
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.room, 0);
}

TEST(VyrScanValue, Strings) {
  Scanned s = scan("Name", "abc");  // an 8-byte field
  ASSERT_EQ(s.code, 0);
  EXPECT_STREQ(s.host.data(), "abc");
  EXPECT_EQ(s.room, 8);
  EXPECT_EQ(scan("Name", "abcdefgh").code, VYR_ERR_STRING_LENGTH);
  EXPECT_EQ(scan("Name", "abcdefg").code, 0);
  EXPECT_EQ(scan("Name", "abcd", 4).code, VYR_ERR_HOST_NO_SPACE);

  s = scan("Name", "a\\101\\\\z", 64, 1);
  ASSERT_EQ(s.code, 0);
  EXPECT_STREQ(s.host.data(), "aA\\z");
  EXPECT_EQ(s.room, 8);
  s = scan("Name", "abcdefghij", 64, 1);  // cut to the field
  ASSERT_EQ(s.code, 0);
  EXPECT_STREQ(s.host.data(), "abcdefg");
  s = scan("Name", "abcdefghij", 4, 1);  // and to the room
  ASSERT_EQ(s.code, 0);
  EXPECT_STREQ(s.host.data(), "abc");
  s = scan("Name", "ab\\0cd", 64, 1);
  EXPECT_STREQ(s.host.data(), "ab");
  EXPECT_EQ(scan("Name", "abc", 0, 1).code, VYR_ERR_HOST_NO_SPACE);

  s = scan("Wide", "\xD6\xD0\xCE\xC4x");  // a 16-byte field
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s.host.data())), u"中文x");
  EXPECT_EQ(s.room, 16);
  EXPECT_EQ(scan("Wide", "abc", 1).code, VYR_ERR_HOST_NO_SPACE);
  s = scan("Wide", "abcdefgh");  // eight units and the NUL need 18 bytes
  EXPECT_EQ(s.code, VYR_ERR_WIDE_NO_SPACE);
  EXPECT_EQ(value_of<char16_t>(s), u'\0');
  EXPECT_EQ(scan("Wide", "abcdefg").code, 0);
  EXPECT_EQ(scan("Wide", "\xff\xfe").code, VYR_ERR_WIDE_NO_SPACE);
}

TEST(VyrWideText, Conversions) {
  char16_t wide[8];
  int32_t size = sizeof wide;
  ASSERT_EQ(vyr_mbs_to_wcs(wide, &size, kZhongWenGbk, 8), 0);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::u16string(wide), u"中文");
  size = sizeof wide;
  ASSERT_EQ(vyr_mbs_to_wcs(wide, &size, "abcdef", 2), 0);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::u16string(wide), u"ab");
  size = 6;
  EXPECT_EQ(vyr_mbs_to_wcs(wide, &size, "abc", 8), VYR_ERR_WIDE_NO_SPACE);
  EXPECT_EQ(size, 6);
  size = 8;
  EXPECT_EQ(vyr_mbs_to_wcs(wide, &size, "abc", 8), 0);

  char text[8];
  size = 5;
  ASSERT_EQ(vyr_wcs_to_mbs(text, &size, u"中文"), 0);
  EXPECT_EQ(size, 4);
  EXPECT_STREQ(text, kZhongWenGbk);
  size = 4;
  EXPECT_EQ(vyr_wcs_to_mbs(text, &size, u"中文"), -1);
  const char16_t lone[] = {u'a', 0xDC00, 0};
  size = 8;
  EXPECT_EQ(vyr_wcs_to_mbs(text, &size, lone), -1);

  char* copy = vyr_wcs_to_mbs_dup(u"中文", 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, kZhongGbk);
  std::free(copy);
  copy = vyr_wcs_to_mbs_dup(u"ab\0cd", 5);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "ab");
  std::free(copy);
  EXPECT_EQ(vyr_wcs_to_mbs_dup(lone, 3), nullptr);
}

TEST(VyrWideText, ThreadsConvertAtOnceWithoutTouchingTheLocale) {
  std::string before = std::setlocale(LC_ALL, nullptr);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        char16_t wide[8];
        int32_t size = sizeof wide;
        char text[8];
        int32_t text_size = sizeof text;
        if (vyr_mbs_to_wcs(wide, &size, kZhongWenGbk, 8) != 0 || std::u16string(wide) != u"中文" ||
            vyr_wcs_to_mbs(text, &text_size, wide) != 0 || std::strcmp(text, kZhongWenGbk) != 0) {
          ++failures[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

}  // namespace
