#include "json/json_convert.h"
#include "json/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

Json::Value P(const char* text) {
  Json::Value v;
  EXPECT_TRUE(base::json::Parse(text, v)) << text;
  return v;
}

TEST(JsonConvert, IntegerReadingRules) {
  struct Case {
    const char* json;
    int32_t want;
  } cases[] = {
      {"\"12abc\"", 12},
      {"\"  -7\"", -7},
      {"\"abc\"", 0},
      {"\"99999999999\"", INT32_MAX},
      {"\"-99999999999999999999999\"", INT32_MIN},
      {"3.9", 3},
      {"-3.9", -3},
      {"true", 1},
      {"false", 0},
      {"null", 0},
      {"[1]", 0},
      {"{\"a\":1}", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      // outside the 32-bit range: 0 rather than jsoncpp's exception
      {"2147483648", 0},
      {"18446744073709551615", 0},
      {"1e300", 0},
  };
  for (const Case& c : cases) {
    int32_t field = 55;
    base::JsonGetInt(P(c.json), field);
    EXPECT_EQ(field, c.want) << c.json;
    uint32_t ufield = 55;
    base::JsonGetUInt(P(c.json), ufield);
    EXPECT_EQ(ufield, static_cast<uint32_t>(c.want)) << c.json;
  }
}

TEST(JsonConvert, IntegersAreWrittenSigned) {
  Json::Value v;
  base::JsonSetUInt(0xFFFFFFFFu, v);
  EXPECT_EQ(base::json::Write(v), "-1\n");
  base::JsonSetInt(-5, v);
  EXPECT_EQ(base::json::Write(v), "-5\n");
}

TEST(JsonConvert, TextReadingRules) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"\"T\"", "T"},     {"42", "42"}, {"-2147483648", "-2147483648"},
      {"2147483648", ""}, {"4.5", ""},  {"4.0", ""},
      {"true", ""},       {"null", ""}, {"[\"a\"]", ""},
      {"{}", ""},
  };
  for (const Case& c : cases) {
    std::string field = "old";
    base::JsonGetString(P(c.json), field);
    EXPECT_EQ(field, c.want) << c.json;
  }
}

TEST(JsonConvert, ListReadersAppendAndIgnoreNonArrays) {
  std::vector<int32_t> ints = {9};
  base::JsonGetIntVector(P("[1,\"3\",2.7,null,[5]]"), ints);
  EXPECT_EQ(ints, (std::vector<int32_t>{9, 1, 3, 2, 0, 0}));
  for (const char* not_array : {"null", "7", "\"12\"", "true", "{\"0\":1,\"1\":2}"}) {
    base::JsonGetIntVector(P(not_array), ints);
    EXPECT_EQ(ints.size(), 6u) << not_array;
  }
  std::vector<std::vector<std::string>> armies;
  base::JsonGetStringVectorVector(P("[[\"A\"],7,[\"B\",3]]"), armies);
  EXPECT_EQ(armies, (std::vector<std::vector<std::string>>{{"A"}, {}, {"B", "3"}}));
}

TEST(JsonConvert, EmptyListsAreWrittenAsNull) {
  Json::Value root;
  base::JsonSetIntVector({}, root["levels"]);
  base::JsonSetStringVector({}, root["traits"]);
  base::JsonSetStringVectorVector({{"A"}, {}, {"B", "C"}}, root["armies"]);
  EXPECT_EQ(base::json::Write(root), "{\"armies\":[[\"A\"],null,[\"B\",\"C\"]],\"levels\":null,\"traits\":null}\n");
}

TEST(JsonConvert, SettersReplaceAValueOfAnotherKind) {
  Json::Value v("text");
  base::JsonSetIntVector({1, 2}, v);  // jsoncpp's append would throw on a string
  EXPECT_EQ(base::json::Write(v), "[1,2]\n");
}

TEST(JsonConvert, FurtherScalarTypes) {
  bool b = false;
  base::JsonGetBool(P("\"true\""), b);
  EXPECT_TRUE(b);
  base::JsonGetBool(P("\"TRUE\""), b);
  EXPECT_FALSE(b);
  base::JsonGetBool(P("2"), b);
  EXPECT_TRUE(b);
  base::JsonGetBool(P("0.5"), b);
  EXPECT_FALSE(b);

  double d = 1;
  base::JsonGetDouble(P("\"2.5x\""), d);
  EXPECT_EQ(d, 2.5);
  base::JsonGetDouble(P("\"x\""), d);  // no exception, 0
  EXPECT_EQ(d, 0.0);

  int64_t i64 = 0;
  base::JsonGetInt64(P("\"-9000000000\""), i64);
  EXPECT_EQ(i64, -9000000000LL);
  base::JsonGetInt64(P("9000000000"), i64);
  EXPECT_EQ(i64, 9000000000LL);
  uint64_t u64 = 0;
  base::JsonGetUInt64(P("18446744073709551615"), u64);
  EXPECT_EQ(u64, UINT64_MAX);
  base::JsonGetUInt64(P("\"123\""), u64);
  EXPECT_EQ(u64, 123u);

  Json::Value v;
  base::JsonSetUIntAsString(4294967295u, v);
  EXPECT_EQ(base::json::Write(v), "\"4294967295\"\n");
}

}  // namespace
