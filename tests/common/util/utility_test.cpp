#include "util/utility.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ulbo_dvq::common;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(TextConversion, WideToUtf8EncodesEachUnitOnItsOwn) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {std::u16string(1, char16_t(0x00E9)), Bytes({0xC3, 0xA9})},
      {std::u16string(1, char16_t(0x4E2D)), Bytes({0xE4, 0xB8, 0xAD})},
      {std::u16string({char16_t(0xD83D), char16_t(0xDE00)}), Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
      {std::u16string(1, char16_t(0x07FF)), Bytes({0xDF, 0xBF})},
      {std::u16string(1, char16_t(0x0800)), Bytes({0xE0, 0xA0, 0x80})},
  };
  for (const Case& c : cases) {
    std::string out = "junk";
    EXPECT_TRUE(WideToUtf8(c.in, out));
    EXPECT_EQ(out, c.out);
  }
}

TEST(TextConversion, Utf8ToWideOneUnitPerSequence) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), std::u16string(1, char16_t(0xF600))},
      {Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), std::u16string({char16_t(0xD83D), char16_t(0xDE00)})},
      {Bytes({0x85}), std::u16string(1, char16_t(0xFF85))},  // stray byte, sign-extended
      {Bytes({0xC3, 0xA9, 'x'}), std::u16string({char16_t(0xE9), u'x'})},
  };
  for (const Case& c : cases) {
    std::u16string out = u"junk";
    EXPECT_TRUE(Utf8ToWide(c.in, out));
    EXPECT_EQ(out, c.out);
  }
}

TEST(TextConversion, TruncatedSequenceFailsAndKeepsOutput) {
  for (const std::string& in : {Bytes({'a', 0xE4}), Bytes({0xE4, 0xB8}), Bytes({0xFC, 1, 2, 3, 4})}) {
    std::u16string out = u"kept";
    EXPECT_FALSE(Utf8ToWide(in, out));
    EXPECT_EQ(out, u"kept");
  }
}

TEST(TextConversion, RoundTripOfAnyUtf16) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::u16string text(random() % 40, u'\0');
    for (char16_t& unit : text) unit = static_cast<char16_t>(random() & 0xFFFF);
    std::string narrow;
    std::u16string back;
    ASSERT_TRUE(WideToUtf8(text, narrow));
    ASSERT_TRUE(Utf8ToWide(narrow, back));
    EXPECT_EQ(back, text);
  }
}

TEST(ReplaceAllTest, Cases) {
  struct Case {
    std::string text, search, replacement, expected;
  } cases[] = {
      {"a,b,c", ",", ";", "a;b;c"},
      {"aaa", "aa", "a", "a"},  // the search starts again at the beginning
      {"x\"y{z}", "{", "\xEF\xBD\x9B", "x\"y\xEF\xBD\x9Bz}"},
      {"abc", "", "x", "abc"},       // empty search: unchanged (would never end)
      {"aaa", "a", "aa", "aaaaaa"},  // replacement holds the search text: ends
      {"a-b", "-", "--", "a--b"},
      {"", ",", ";", ""},
      {"abab", "ab", "b", "bb"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ReplaceAll(text, c.search, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.search << " -> " << c.replacement;
  }
}

TEST(Hex, ConversionsAndBounds) {
  EXPECT_EQ(HexCharValue('7'), 7);
  EXPECT_EQ(HexCharValue('b'), 11);
  EXPECT_EQ(HexCharValue('F'), 15);
  EXPECT_EQ(HexCharValue('g'), 0);

  uint8_t bytes[3] = {9, 9, 9};
  EXPECT_TRUE(HexToBytes("0aFf10", bytes, 3));
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], 0x10);
  uint8_t untouched[3] = {9, 9, 9};
  EXPECT_FALSE(HexToBytes("0aFf1", untouched, 3));  // one character short: never read past it
  EXPECT_EQ(untouched[2], 9);

  std::string hex;
  const uint8_t in[] = {0x00, 0xAB, 0x7F};
  EXPECT_TRUE(BytesToHex(hex, in, 3));
  EXPECT_EQ(hex, "00AB7F");

  std::string out;
  size_t length = 0;
  EXPECT_TRUE(HexTextToBytes("1f3", &out, &length));
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(out, Bytes({0x1F, 0x03}));
  EXPECT_FALSE(HexTextToBytes("1-", &out, &length));
  EXPECT_TRUE(HexTextToBytes("ab", nullptr, &length));
  EXPECT_EQ(length, 1u);
}

TEST(TextTests, PrefixesSuffixesDigits) {
  EXPECT_TRUE(EndsWith(std::string_view("file.LOG"), ".log", true));
  EXPECT_FALSE(EndsWith(std::string_view("file.LOG"), ".log", false));
  EXPECT_FALSE(EndsWith(std::string_view("g"), ".log", true));
  EXPECT_TRUE(StartsWith(std::u16string_view(u"Qel{x}"), u"qel", true));
  EXPECT_FALSE(StartsWith(std::u16string_view(u"Qel{x}"), u"qel", false));
  EXPECT_TRUE(IsDigits(""));
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_FALSE(IsDigits("12a"));
}

// New GUIDs are version 4, variant 1 (as the system's maker and the random one both make
// them), and never repeat.
TEST(GuidText, NewGuidsAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Guid g;
    ASSERT_TRUE(CreateGuid(g));
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    std::string text;
    GuidToText(g, text);
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
}

TEST(GuidText, RoundTripAndRejects) {
  Guid g;
  ASSERT_TRUE(CreateGuid(g));
  EXPECT_EQ(g.Data3 >> 12, 4);
  std::string text;
  ASSERT_TRUE(GuidToText(g, text));
  ASSERT_EQ(text.size(), 38u);
  Guid back;
  ASSERT_TRUE(GuidFromText(text, back));
  std::string again;
  GuidToText(back, again);
  EXPECT_EQ(again, text);
  EXPECT_FALSE(GuidFromText("{50DF2A79-1004-1124-AE8F-DA35B148C2D}", back));
  EXPECT_FALSE(GuidFromText("50DF2A79-1004-1124-AE8F-DA35B148C2DB", back));
  EXPECT_TRUE(GuidFromText("{50DF2A79-1004-1124-AE8F-DA35B148C2DB}", back));
  EXPECT_EQ(back.Data1, 0x50DF2A79u);
  EXPECT_EQ(back.Data4[7], 0xDB);
}

TEST(Escape, EscapeAndMask) {
  std::string out;
  ASSERT_TRUE(EscapeText("a b/\xE4\xB8\xAD*", out));
  EXPECT_EQ(out, "a%20b/%u4e2d*");
  std::string text =
      "a\r\nb|c\xEF\xBC\x8C"
      "d";
  MaskSeparators(text);
  EXPECT_EQ(text, "a#b#c#d");
}

TEST(TimeText, ParsesLocalTimeOrFails) {
  const int64_t a = ParseTimeText("2024-01-02 03:04:05");
  const int64_t b = ParseTimeText("2024-01-02 03:04:15");
  EXPECT_GT(a, 0);
  EXPECT_EQ(b - a, 10);
  EXPECT_EQ(ParseTimeText("not a time"), -1);
}

}  // namespace
