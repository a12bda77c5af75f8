// Comparison of two editions of a metalib, and of two editions of a meta.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "telemetry_client/qos_cs_meta.h"
#include "vyr/vyr_compare.h"
#include "vyr/vyr_metalib_format.h"

namespace {

const char kOldEdition[] = R"(metalib ed version=1
struct Item version=1
  entry A int
  entry B smallint
end
struct Rec version=1
  entry Count int
  entry Items Item count=8 refer=Count
  entry Name string size=16
end
union U version=1
  entry X int id=1
  entry Y Item id=2
end
)";

std::string edited(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Answer {
  int32_t code;
  std::string message;
};

Answer compare_editions(const std::string& new_text, const std::string& old_text) {
  std::vector<uint8_t> n = build_block(new_text), o = build_block(old_text);
  char message[512];
  std::strcpy(message, "untouched");
  int32_t code = vyr_compare_metalib(as_metalib(n), as_metalib(o), 0, message, sizeof message);
  // The answer does not depend on whether a message is asked for.
  EXPECT_EQ(vyr_compare_metalib(as_metalib(n), as_metalib(o), 0, nullptr, sizeof message), code);
  char unused[4] = "abc";
  EXPECT_EQ(vyr_compare_metalib(as_metalib(n), as_metalib(o), 0, unused, 0), code);
  EXPECT_STREQ(unused, "abc");
  return {code, message};
}

TEST(VyrCompare, EditionsOfAMetalib) {
  const std::string old_text = kOldEdition;
  const std::string later_entry = "  entry Name string size=16\n  entry Extra int version=2\n";
  struct Case {
    const char* what;
    std::string new_text;
    int32_t code;
    const char* message;
  } cases[] = {
      {"same", old_text, 0, "untouched"},
      {"entry added with a later version",
       edited(edited(old_text, "  entry Name string size=16\n", later_entry), "version=1\n", "version=2\n"), 1,
       "untouched"},
      {"entry added without a version",
       edited(old_text, "  entry Name string size=16\n", "  entry Name string size=16\n  entry Extra int\n"), 2,
       "New META<Rec> has MORE UNEXPECTED ENTRY than Old META<Rec>. may the latest entry(ies) is added WITHOUT "
       "assigning version number."},
      {"meta dropped", edited(old_text, "union U version=1\n  entry X int id=1\n  entry Y Item id=2\nend\n", ""), 2,
       "IMPOSSIBLE! NewLib->iVersion<1> less than OldLib->iVersion<1> OR NewLib->iMaxMetaNum<2> less than "
       "OldLib->iMaxMetaNum<3> maybe the ORDER passed metalib is WRONG."},
      {"meta renamed", edited(edited(old_text, "union U ", "union V "), "metalib ed version=1", "metalib ed version=2"),
       2, "EXPECTED META<U> could NOT found in NewLib. "},
      {"entry of a later version put first",
       edited(old_text, "  entry A int\n", "  entry New int version=2\n  entry A int\n"), 1, "untouched"},
      {"counted array grew", edited(old_text, "count=8", "count=16"), 1, "untouched"},
      {"counted array shrank", edited(old_text, "count=8", "count=4"), 2,
       "ARRAY COUNT between META<Rec>-->ENTRY<Items> and META<Rec>-->ENTRY<Items> is uncompatible"},
      {"entry type changed", edited(old_text, "entry B smallint", "entry B int"), 2,
       "COMMON ATTRIBUTE between META<Item>-->ENTRY<B> and META<Item>-->ENTRY<B> is different"},
      {"entry replaced by a later one",
       edited(edited(old_text, "entry B smallint", "entry C smallint version=2"), "metalib ed version=1",
              "metalib ed version=2"),
       2,
       "New META<Item> has LESS EXPECTED ENTRY than Old META<Item>. may SOME ENTRY has been DELETED OR version "
       "number is TUNED BIGGER."},
      {"length prefix changed", edited(old_text, "size=16", "size=16 sizeinfo=smalluint"), 2,
       "NET ATTRIBUTE between META<Rec>-->ENTRY<Name> and META<Rec>-->ENTRY<Name> is different"},
      {"record prefix added", edited(old_text, "struct Item version=1", "struct Item version=1 sizeinfo=smalluint"), 2,
       "NET ATTRIBUTE between META<Item> and META<Item> is different"},
      {"meta id changed", edited(old_text, "struct Rec version=1", "struct Rec version=1 id=4"), 2,
       "COMMON ATTRIBUTE between META<Rec> and META<Rec> is different"},
      {"library renamed", edited(old_text, "metalib ed ", "metalib ed2 "), 2,
       "COMMON ATTRIBUTE between METALIB<ed2> and METALIB<ed> is different"},
  };
  for (const Case& c : cases) {
    Answer a = compare_editions(c.new_text, old_text);
    EXPECT_EQ(a.code, c.code) << c.what;
    EXPECT_EQ(a.message, c.message) << c.what;
  }
}

TEST(VyrCompare, EditionsInTheWrongOrder) {
  std::string newer = edited(edited(kOldEdition, "  entry Name string size=16\n",
                                    "  entry Name string size=16\n  entry Extra int version=2\n"),
                             "metalib ed version=1", "metalib ed version=2");
  Answer a = compare_editions(kOldEdition, newer);
  EXPECT_EQ(a.code, 2);
  EXPECT_EQ(a.message.rfind("IMPOSSIBLE! NewLib->iVersion<1> less than OldLib->iVersion<2>", 0), 0u) << a.message;

  std::vector<uint8_t> n = build_block(newer), o = build_block(kOldEdition);
  char message[256] = "";
  EXPECT_EQ(vyr_compare_meta(vyr_find_meta_by_name(as_metalib(o), "Rec"), vyr_find_meta_by_name(as_metalib(n), "Rec"),
                             0, message, sizeof message),
            2);
  EXPECT_STREQ(message,
               "IMPOSSIBLE! NewMeta->iCurVersion<1> less than OldMeta->iCurVersion<2> OR NewMeta->iEntriesNum<3> "
               "less than OldMeta->iEntriesNum<4> maybe the ORDER passed meta is WRONG.");
  EXPECT_EQ(vyr_compare_meta(vyr_find_meta_by_name(as_metalib(n), "Rec"), vyr_find_meta_by_name(as_metalib(o), "Rec"),
                             0, message, sizeof message),
            1);

  // A message is cut to fit the caller's buffer.
  char small[10];
  EXPECT_EQ(vyr_compare_metalib(as_metalib(o), as_metalib(n), 0, small, sizeof small), 2);
  EXPECT_STREQ(small, "IMPOSSIBL");
}

TEST(VyrCompare, ArgumentsAndTelemetryMetalib) {
  const vyr_metalib* qos = qos_cs_metalib();
  char message[64] = "untouched";
  EXPECT_EQ(vyr_compare_metalib(qos, qos, 0, message, sizeof message), 0);
  EXPECT_STREQ(message, "untouched");
  EXPECT_EQ(vyr_compare_metalib(nullptr, qos, 0, message, sizeof message), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_compare_metalib(qos, nullptr, 0, message, sizeof message), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_compare_meta(nullptr, values_meta("Head"), 0, message, sizeof message), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_compare_meta(values_meta("Head"), values_meta("Head"), 0, message, sizeof message), 0);
}

TEST(VyrCompare, NestingDepth) {
  std::vector<uint8_t> deep = build_block(deep_description(33));
  const vyr_meta* d32 = vyr_find_meta_by_name(as_metalib(deep), "Deep32");
  const vyr_meta* d33 = vyr_find_meta_by_name(as_metalib(deep), "Deep33");
  EXPECT_EQ(vyr_compare_meta(d32, d32, 0, nullptr, 0), 0);
  EXPECT_EQ(vyr_compare_meta(d33, d33, 0, nullptr, 0), VYR_ERR_TOO_COMPLEX);
  EXPECT_EQ(vyr_compare_metalib(as_metalib(deep), as_metalib(deep), 0, nullptr, 0), VYR_ERR_TOO_COMPLEX);

  // Flag 0x100 on either meta keeps the comparison at the top record.
  std::vector<uint8_t> flagged = deep;
  size_t at = static_cast<size_t>(reinterpret_cast<const uint8_t*>(d33) - deep.data());
  uint32_t flags = vyr_format::load_u32(&flagged[at]) | vyr_format::kMetaFlagNoDescend;
  vyr_format::store_i32(&flagged[at], static_cast<int32_t>(flags));
  const vyr_meta* f33 = reinterpret_cast<const vyr_meta*>(flagged.data() + at);
  EXPECT_EQ(vyr_compare_meta(f33, d33, 0, nullptr, 0), 0);
  EXPECT_EQ(vyr_compare_meta(d33, f33, 0, nullptr, 0), 0);
}

}  // namespace
