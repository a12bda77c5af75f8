// Macros, macro groups, short value names, default texts and escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "vyr/vyr_macro.h"

namespace {

TEST(VyrMacro, ParseValueReadsNumbersAndMacroNames) {
  const vyr_metalib* lib = values_metalib();
  struct Case {
    const char* text;
    int32_t code, value, index;
  } cases[] = {
      {"0x10", 0, 16, -1},
      {"-7", 0, -7, -1},
      {"010", 0, 8, -1},
      {"+3", 0, 3, -1},
      {"NEG", 0, -5, 6},
      {"COLOR_BLUE", 0, 200, 2},
      {"NOPE", VYR_ERR_NO_MACRO, 99, 99},
  };
  for (const Case& c : cases) {
    int32_t value = 99, index = 99;
    EXPECT_EQ(vyr_parse_value(&value, &index, lib, c.text), c.code) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
  int32_t value = 0;
  EXPECT_EQ(vyr_parse_value(nullptr, nullptr, lib, "1"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_parse_value(&value, nullptr, lib, nullptr), VYR_ERR_ARGUMENT);
}

TEST(VyrMacro, MacrosByName) {
  const vyr_metalib* lib = values_metalib();
  int32_t value = 0;
  EXPECT_EQ(vyr_get_macro_value_by_name(&value, lib, "NAME_LEN"), 0);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(vyr_get_macro_value_by_name(&value, lib, "BIG"), 0);
  EXPECT_EQ(static_cast<uint32_t>(value), 3000000000u);
  EXPECT_EQ(vyr_get_macro_value_by_name(&value, lib, "NONE"), VYR_ERR_NO_MACRO);
  EXPECT_EQ(vyr_get_macro_value_by_name(nullptr, lib, "NAME_LEN"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_get_macro_value_by_name(&value, nullptr, "NAME_LEN"), VYR_ERR_ARGUMENT);

  std::vector<uint8_t> bare = build_block("metalib bare version=1\nstruct S version=1\n  entry A int\nend\n");
  EXPECT_EQ(vyr_get_macro_value_by_name(&value, as_metalib(bare), "NAME_LEN"), VYR_ERR_NO_MACRO);

  EXPECT_EQ(vyr_find_macro_index(lib, "COLOR_RED"), 0);
  EXPECT_EQ(vyr_find_macro_index(lib, "SHADE"), 4);
  EXPECT_EQ(vyr_find_macro_index(lib, "NONE"), -1);
  EXPECT_STREQ(vyr_get_macro_desc(lib, vyr_find_macro(lib, "COLOR_RED")), "red colour");
  EXPECT_STREQ(vyr_get_macro_desc(lib, vyr_find_macro(lib, "COLOR_GREEN")), "");
  EXPECT_STREQ(vyr_get_macro_desc(lib, nullptr), "");
}

TEST(VyrMacro, GroupsByNameValueAndMember) {
  const vyr_metalib* lib = values_metalib();
  const vyr_macros_group* color = vyr_find_macros_group(lib, "color");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(vyr_get_macros_group_by_index(lib, 0), color);
  EXPECT_EQ(vyr_get_macros_group_by_index(lib, 1), nullptr);
  EXPECT_EQ(vyr_get_macros_group_by_index(lib, -1), nullptr);
  EXPECT_EQ(vyr_find_macros_group(lib, "COLOR"), nullptr);
  EXPECT_STREQ(vyr_get_group_name(color), "color");
  EXPECT_STREQ(vyr_get_group_name(nullptr), "");
  ASSERT_EQ(vyr_get_group_macro_count(color), 5);
  EXPECT_EQ(vyr_get_group_macro_count(nullptr), 0);

  // Members in value order.
  const char* by_value[] = {"COLOR_RED", "COLOR_GREEN", "SHADE", "COLOR", "COLOR_BLUE"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(vyr_get_macro_name(lib, vyr_get_group_macro(lib, color, i)), by_value[i]);
  EXPECT_EQ(vyr_get_group_macro(lib, color, 5), nullptr);
  EXPECT_EQ(vyr_get_group_macro(lib, color, -1), nullptr);

  for (int32_t v : {1, 2, 7, 9, 200}) {
    const vyr_macro* m = vyr_find_group_macro_by_value(lib, color, v);
    ASSERT_NE(m, nullptr) << v;
    int32_t got = 0;
    vyr_get_macro_value(&got, m);
    EXPECT_EQ(got, v);
  }
  EXPECT_EQ(vyr_find_group_macro_by_value(lib, color, 3), nullptr);
  EXPECT_EQ(vyr_find_group_of_macro(lib, vyr_find_macro(lib, "SHADE")), color);
  EXPECT_EQ(vyr_find_group_of_macro(lib, vyr_find_macro(lib, "NEG")), nullptr);
  EXPECT_EQ(vyr_find_group_of_macro(lib, nullptr), nullptr);
  EXPECT_STREQ(vyr_get_macro_name_by_group_value(lib, "color", 2), "COLOR_GREEN");
  EXPECT_STREQ(vyr_get_macro_name_by_group_value(lib, "color", 3), "");
  EXPECT_STREQ(vyr_get_macro_name_by_group_value(lib, "nogroup", 2), "");

  const vyr_entry* u8c = values_entry("Values", "U8c");
  EXPECT_EQ(vyr_find_entry_macro_by_name(lib, u8c, "COLOR_BLUE"), vyr_find_macro(lib, "COLOR_BLUE"));
  EXPECT_EQ(vyr_find_entry_macro_by_name(lib, u8c, "BLUE"), nullptr);
  EXPECT_EQ(vyr_find_entry_macro_by_name(lib, u8c, "NEG"), nullptr);  // a macro, but not of the group
  EXPECT_EQ(vyr_find_entry_macro_by_value(lib, u8c, 7), vyr_find_macro(lib, "SHADE"));
  EXPECT_EQ(vyr_find_entry_macro_by_value(lib, values_entry("Values", "U8"), 7), nullptr);
}

TEST(VyrMacro, ShortValueNames) {
  const vyr_metalib* lib = values_metalib();
  const vyr_entry* u8c = values_entry("Values", "U8c");
  EXPECT_STREQ(vyr_get_entry_value_name(lib, u8c, 1), "RED");
  EXPECT_STREQ(vyr_get_entry_value_name(lib, u8c, 200), "BLUE");
  EXPECT_STREQ(vyr_get_entry_value_name(lib, u8c, 7), "SHADE");  // no group prefix: the whole name
  EXPECT_STREQ(vyr_get_entry_value_name(lib, u8c, 9), "");       // only the prefix
  EXPECT_EQ(vyr_get_entry_value_name(lib, u8c, 3), nullptr);
  EXPECT_EQ(vyr_get_entry_value_name(lib, values_entry("Values", "U8"), 1), nullptr);
}

TEST(VyrMacro, EntryMacroNames) {
  const vyr_metalib* lib = values_metalib();
  EXPECT_STREQ(vyr_get_entry_id_macro_name(lib, values_entry("Choice", "Small")), "COLOR_RED");
  EXPECT_STREQ(vyr_get_entry_id_macro_name(lib, values_entry("Choice", "Large")), "");
  EXPECT_STREQ(vyr_get_entry_macro_name_132(lib, values_entry("Choice", "Small")), "");
  EXPECT_STREQ(vyr_get_entry_macro_name_136(lib, values_entry("Choice", "Small")), "");
  EXPECT_STREQ(vyr_get_entry_id_macro_name(nullptr, values_entry("Choice", "Small")), "");

  // A block whose header fails the check answers empty and says why.
  const vyr_metalib* good = values_metalib();
  std::vector<uint8_t> bad(reinterpret_cast<const uint8_t*>(good),
                           reinterpret_cast<const uint8_t*>(good) + vyr_get_metalib_size(good));
  bad[0] ^= 0xff;
  vyr_set_last_error(0);
  const vyr_entry* small = vyr_find_entry_by_name(
      reinterpret_cast<const vyr_meta*>(bad.data() + (reinterpret_cast<const uint8_t*>(values_meta("Choice")) -
                                                      reinterpret_cast<const uint8_t*>(good))),
      "Small");
  ASSERT_NE(small, nullptr);
  EXPECT_STREQ(vyr_get_entry_id_macro_name(as_metalib(bad), small), "");
  EXPECT_EQ(vyr_get_last_error(), VYR_ERR_BAD_METALIB);
}

TEST(VyrMacro, DefaultTexts) {
  struct Case {
    const char* entry;
    const char* text;
  } cases[] = {
      {"I16", "-2"},     {"U16", "30067"},    {"I32", "2"},       {"U32", "4000000000"},
      {"I64", "-90000"}, {"D", "2024-03-05"}, {"T", "  7:08:09"}, {"DT", "2024-03-05 17:08:09"},
      {"F", "1.500000"}, {"Ip", "10.1.2.3"},  {"W", "65"},        {"Addr", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    char buffer[64] = "junk";
    EXPECT_STREQ(vyr_get_entry_default_text(values_entry("Values", c.entry), buffer, sizeof buffer), c.text) << c.entry;
  }
  // The two bytes of the smalluint default are 0x73 0x75.
  int32_t length = 0;
  const auto* raw = static_cast<const uint8_t*>(vyr_get_entry_default(values_entry("Values", "U16"), &length));
  ASSERT_EQ(length, 2);
  EXPECT_EQ(raw[0], 0x73);
  EXPECT_EQ(raw[1], 0x75);

  char buffer[8] = "junk";
  EXPECT_EQ(vyr_get_entry_default_text(values_entry("Values", "U16"), buffer, 0), nullptr);
  EXPECT_EQ(vyr_get_entry_default_text(values_entry("Values", "U16"), nullptr, 8), nullptr);
  EXPECT_EQ(vyr_get_entry_default_text(values_entry("Values", "U8"), buffer, sizeof buffer), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_STREQ(vyr_get_entry_default_text(values_entry("Values", "U16"), buffer, 4), "300");  // cut to fit
}

TEST(VyrMacro, StringDefaultWithoutNulEndsAtItsLength) {
  const vyr_metalib* good = values_metalib();
  const auto* base = reinterpret_cast<const uint8_t*>(good);
  std::vector<uint8_t> copy(base, base + vyr_get_metalib_size(good));
  const vyr_entry* addr = values_entry("Values", "Addr");
  int32_t length = 0;
  const auto* def = static_cast<const uint8_t*>(vyr_get_entry_default(addr, &length));
  ASSERT_EQ(length, 8);  // "0.0.0.0" and its NUL
  // Overwrite the NUL: the bytes behind the default are other texts.
  copy[static_cast<size_t>(def - base) + 7] = 'X';
  const auto* patched =
      reinterpret_cast<const vyr_entry*>(copy.data() + (reinterpret_cast<const uint8_t*>(addr) - base));
  char buffer[64];
  EXPECT_STREQ(vyr_get_entry_default_text(patched, buffer, sizeof buffer), "0.0.0.0X");
}

TEST(VyrMacro, Unescape) {
  struct Case {
    const char* source;
    size_t maximum;
    std::string out;
  } cases[] = {
      {"a\\101b", 16, "aAb"}, {"x\\\\y", 16, "x\\y"}, {"\\q", 16, "\\q"},       {"ab\\0cd", 16, "ab"},
      {"\\1011", 16, "A1"},   {"abcdef", 3, "abc"},   {"tail\\", 16, "tail\\"}, {"", 16, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, '#', sizeof out);
    size_t n = vyr_unescape(out, c.source, c.maximum);
    EXPECT_EQ(std::string(out, n), c.out) << c.source;
    EXPECT_EQ(out[n], '#') << "no NUL is written";
  }
}

TEST(VyrMacro, NamedRecords) {
  char records[3 * VYR_NAMED_RECORD_SIZE] = {};
  std::strcpy(records + 4, "alpha");
  std::strcpy(records + VYR_NAMED_RECORD_SIZE + 4, "beta");
  std::memset(records + 2 * VYR_NAMED_RECORD_SIZE + 4, 'z', VYR_NAMED_RECORD_NAME_SIZE);  // fills its room
  EXPECT_EQ(vyr_find_named_record(records, 3, "beta"), 1);
  EXPECT_EQ(vyr_find_named_record(records, 3, "alpha"), 0);
  EXPECT_EQ(vyr_find_named_record(records, 3, std::string(VYR_NAMED_RECORD_NAME_SIZE, 'z').c_str()), 2);
  EXPECT_EQ(vyr_find_named_record(records, 1, "beta"), -1);
  EXPECT_EQ(vyr_find_named_record(records, 3, "gamma"), -1);
  EXPECT_EQ(vyr_find_named_record(nullptr, 3, "beta"), -1);
}

}  // namespace
