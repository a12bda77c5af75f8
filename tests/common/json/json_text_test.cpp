#include "json/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Roundtrip(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(base::json::Parse(text, v)) << text;
  return base::json::Write(v);
}

TEST(JsonWriter, CompactFormInByteOrderOfKeys) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({ "teamName" : "T", "retCode" : 0 })", "{\"retCode\":0,\"teamName\":\"T\"}\n"},
      {R"({"team_name":"","retCode":0,"champs":null})", "{\"champs\":null,\"retCode\":0,\"team_name\":\"\"}\n"},
      // a key that is a prefix of another sorts first; upper case before lower case
      {R"({"ab":1,"a":2,"B":3})", "{\"B\":3,\"a\":2,\"ab\":1}\n"},
      // bytes compare unsigned: UTF-8 keys after ASCII ones
      {"{\"\xE9\x98\xB5\":1,\"z\":2}", "{\"z\":2,\"\xE9\x98\xB5\":1}\n"},
      {"[1, -2, true, false, null, \"x\"]", "[1,-2,true,false,null,\"x\"]\n"},
      {"[]", "[]\n"},
      {"{}", "{}\n"},
      {"null", "null\n"},
      {"18446744073709551615", "18446744073709551615\n"},
      {"-9223372036854775808", "-9223372036854775808\n"},
      {"[[\"A\"],[\"B\",\"C\"]]", "[[\"A\"],[\"B\",\"C\"]]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Roundtrip(c.in), c.out) << c.in;
}

TEST(JsonWriter, KeepsUtf8AndEscapesOnlyWhatJsonNeeds) {
  Json::Value v;
  v["name"] = "\xE3\x80\x91\xE9\x98\xB5\xE5\xAE\xB9";  // 】阵容
  v["ctl"] = std::string("a\"b\\c\n\t\r\b\f\x01\x1f/\x7f");
  const std::string text = base::json::Write(v);
  EXPECT_EQ(text,
            "{\"ctl\":\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001\\u001f/\x7f\","
            "\"name\":\"\xE3\x80\x91\xE9\x98\xB5\xE5\xAE\xB9\"}\n");
  // The text reads back into the same value.
  Json::Value back;
  ASSERT_TRUE(base::json::Parse(text, back));
  EXPECT_EQ(back, v);
}

TEST(JsonWriter, EmbeddedNulAndInvalidUtf8PassThrough) {
  Json::Value v(std::string("a\0b\xff", 4));
  EXPECT_EQ(base::json::Write(v), std::string("\"a\\u0000b\xff\"\n"));
}

TEST(JsonWriter, AppendToAddsToExistingText) {
  std::string out = "brelm=";
  Json::Value v;
  v["Head"]["Cmd"] = 5;
  base::json::AppendTo(out, v);
  EXPECT_EQ(out, "brelm={\"Head\":{\"Cmd\":5}}\n");
}

TEST(JsonReader, AcceptsCommentsAndTrailingText) {
  Json::Value v;
  ASSERT_TRUE(base::json::Parse("// note\n{\"a\":1 /* c */}", v));
  EXPECT_EQ(v["a"].asInt(), 1);
  ASSERT_TRUE(base::json::Parse("{\"a\":1} trailing", v));
}

TEST(JsonReader, HostileInputNeverThrowsOrCrashes) {
  const std::string deep_array(100000, '[');
  std::string deep_object;
  for (int i = 0; i < 50000; ++i) deep_object += "{\"a\":";
  const char* bad[] = {
      "",
      " ",
      "{",
      "}",
      "[1,",
      "{\"a\"",
      "{\"a\":}",
      "\"\\u12",
      "\"\\uD800\"",
      "\"\\x\"",
      "1e999999",
      "-",
      "nul",
      "tru",
      "{\"a\":1,}",
      "[1 2]",
      "\"\xff\xfe\"",
      "{1:2}",
      "\"unterminated",
      "/* open comment",
      "[-]",
      "0x10",
  };
  for (const char* text : bad) {
    Json::Value v;
    (void)base::json::Parse(text, v);  // must return, whatever the answer
  }
  Json::Value v(7);
  EXPECT_FALSE(base::json::Parse(deep_array, v));
  EXPECT_TRUE(v.isNull());
  EXPECT_FALSE(base::json::Parse(deep_object, v));
  EXPECT_FALSE(base::json::Parse(static_cast<const char*>(nullptr), v));
  EXPECT_FALSE(base::json::Parse("{\"a\":", v));
  EXPECT_TRUE(v.isNull());
}

TEST(JsonReader, ReadsExactlyTheGivenBytes) {
  Json::Value v;
  // Without the length the text would be the whole object; with it, only "{\"a\"" - a failure.
  const std::string text = "{\"a\":1}";
  EXPECT_FALSE(base::json::Parse(std::string_view(text.data(), 4), v));
  ASSERT_TRUE(base::json::Parse(std::string_view(text.data(), text.size()), v));
  EXPECT_EQ(v["a"].asInt(), 1);
}

}  // namespace
