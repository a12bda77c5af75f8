// Report text, its parser and the failed-report list.
#include "qos/qos_common.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

#include "log_capture.h"
#include "qos/qos_record.h"

namespace {

using namespace ulbo_dvq::adapt_for_imports::qos;

// True when `text` holds `before`, then "#", eight digits, "-", six digits, then `after`.
bool HasTimeStamped(const std::string& text, const std::string& before, const std::string& after) {
  const size_t at = text.find(before + "#");
  if (at == std::string::npos) return false;
  const std::string_view rest = std::string_view(text).substr(at + before.size() + 1);
  if (rest.size() < 15 + after.size()) return false;
  for (size_t i = 0; i < 15; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(rest[i])) != 0;
    if (i == 8 ? rest[i] != '-' : !digit) return false;
  }
  return rest.substr(15, after.size()) == after;
}

QosRecord Sample() {
  QosRecord r;
  r.rep.QosList[0].QosID = 5039;
  QOSAppendDescComm& c = r.comm();
  const int32_t ints[] = {65538, 196612, 11, 12, 2, -1, 7, 8};
  std::copy(std::begin(ints), std::end(ints), c.IntList);
  c.IntNum = 8;
  r.SetTextAt(0, "h1");
  r.SetTextAt(1, "h2");
  r.SetTextAt(2, "uid");
  r.SetTextAt(3, "1.2.3.4");
  c.StrNum = 4;
  return r;
}

TEST(ReportTextTest, IsBrelmAndOneCompactLineInKeyOrder) {
  std::string text = "old";
  BuildReportData(Sample(), &text, false);
  EXPECT_EQ(text,
            "brelm={\"Body\":{\"QOSRep\":{\"BusinessID\":1,\"Flag\":1,\"QosList\":[{\"AppendDesc\":{\"Comm\":{"
            "\"IntList\":[65538,196612,11,12,2,-1,7,8],\"IntNum\":8,\"StrList\":[\"h1\",\"h2\",\"uid\",\"1.2.3.4\"],"
            "\"StrNum\":4}},\"AppendDescFlag\":2,\"QosID\":5039,\"QosVal\":0}],\"QosNum\":1}},\"Head\":{\"Cmd\":5}}\n");
  BuildReportData(Sample(), nullptr, false);  // no out text: nothing happens
}

TEST(ReportTextTest, FirstTextAlwaysPresentAndTimeStamped) {
  QosRecord r;
  r.SetTextAt(0, "abc");
  std::string text;
  BuildReportData(r, &text, false);
  EXPECT_NE(text.find("\"StrList\":[\"abc\"],\"StrNum\":0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"IntList\":[],\"IntNum\":0"), std::string::npos) << text;
  BuildReportData(r, &text, true);
  EXPECT_TRUE(HasTimeStamped(text, "\"StrList\":[\"abc", "\"]")) << text;
}

TEST(ReportTextTest, FurtherTextSlotsAreListedInOrder) {
  QosRecord r = Sample();
  for (int i = 0; i < 10; ++i) r.SetTextAt(4 + i, "c" + std::to_string(i));
  r.comm().StrNum = 14;
  std::string text;
  BuildReportData(r, &text, false);
  EXPECT_NE(text.find("\"StrList\":[\"h1\",\"h2\",\"uid\",\"1.2.3.4\",\"c0\",\"c1\",\"c2\",\"c3\",\"c4\",\"c5\","
                      "\"c6\",\"c7\",\"c8\",\"c9\"],\"StrNum\":14"),
            std::string::npos)
      << text;
  QosRecord back;
  ASSERT_TRUE(ParseReportData(text, back));
  EXPECT_EQ(back.comm().StrNum, 14);
  EXPECT_EQ(back.TextAt(13), "c9");
  EXPECT_EQ(back.comm().IntNum, 8);
  EXPECT_EQ(back.comm().IntList[7], 8);
  EXPECT_EQ(back.rep.QosList[0].QosID, 5039);
}

TEST(ReportTextTest, SlotRuleKeeps127Bytes) {
  QosRecord r;
  r.SetTextAt(4, std::string(200, 'x'));
  r.SetTextAt(12, std::string(130, 'y'));
  EXPECT_EQ(r.TextAt(4), std::string(127, 'x'));
  EXPECT_EQ(r.TextAt(12), std::string(127, 'y'));
  EXPECT_EQ(r.further_texts.size(), 3u);
  EXPECT_EQ(r.TextAt(11), "");
  EXPECT_EQ(r.TextAt(40), "");
}

TEST(ParseReportTest, TakesTheLastListElement) {
  QosRecord r;
  ASSERT_TRUE(ParseReportData(
      "brelm={\"Body\":{\"QOSRep\":{\"QosList\":[{\"QosID\":1},{\"QosID\":2,\"AppendDesc\":{\"Comm\":{\"IntNum\":2,"
      "\"IntList\":[5,6],\"StrNum\":1,\"StrList\":[\"t\"]}}}]}}}",
      r));
  EXPECT_EQ(r.rep.QosList[0].QosID, 2);
  EXPECT_EQ(r.comm().IntNum, 2);
  EXPECT_EQ(r.comm().IntList[1], 6);
  EXPECT_EQ(r.TextAt(0), "t");
}

// The counts in a text are not trusted, and a text of the wrong shape changes nothing.
TEST(ParseReportTest, RefusesBadShapesAndCutsCounts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t int_num;
    int32_t str_num;
  };
  const Case cases[] = {
      {"", false, 0, 0},
      {"brelm={not json", false, 0, 0},
      {"brelm=[1,2]", false, 0, 0},
      {"brelm={\"Body\":5}", false, 0, 0},
      {"brelm={\"Body\":{\"QOSRep\":{\"QosList\":[]}}}", false, 0, 0},
      {"brelm={\"Body\":{\"QOSRep\":{\"QosList\":{\"a\":1}}}}", false, 0, 0},
      {"brelm={\"Body\":{\"QOSRep\":{\"QosList\":[7]}}}", true, 0, 0},
      {"brelm={\"Body\":{\"QOSRep\":{\"QosList\":[{\"AppendDesc\":{\"Comm\":{\"IntNum\":1000000,\"IntList\":[1,2],"
       "\"StrNum\":2000000000,\"StrList\":[\"a\"]}}}]}}}",
       true, 2, 1},
      {"brelm={\"Body\":{\"QOSRep\":{\"QosList\":[{\"AppendDesc\":{\"Comm\":{\"IntNum\":-5,\"IntList\":\"x\","
       "\"StrNum\":-1,\"StrList\":7}}}]}}}",
       true, 0, 0},
  };
  for (const Case& c : cases) {
    QosRecord r;
    r.comm().IntNum = 99;
    r.rep.BusinessID = 42;
    EXPECT_EQ(ParseReportData(c.text, r), c.ok) << c.text;
    EXPECT_EQ(r.rep.BusinessID, 42) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.comm().IntNum, c.int_num) << c.text;
      EXPECT_EQ(r.comm().StrNum, c.str_num) << c.text;
      EXPECT_TRUE(r.further_texts.empty()) << c.text;
    } else {
      EXPECT_EQ(r.comm().IntNum, 99) << c.text;
    }
  }
}

TEST(FailedListTest, KeysByPathAndClockHalves) {
  Qos_Failed_Handler list;
  QosRecord r = Sample();
  r.comm().IntList[2] = static_cast<int32_t>(0x80000001u);
  r.comm().IntList[3] = 3;
  list.Add(r, true, true);
  list.Add(r, false, false);
  list.Add(r, true, true);  // same key: replaced in place
  const auto entries = list.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "tcp_-21474836473");
  EXPECT_EQ(entries[1].key, "udp_-21474836473");
  EXPECT_TRUE(entries[0].report_to_new_server);
  EXPECT_FALSE(entries[1].report_to_new_server);
  EXPECT_EQ(entries[0].data_string.rfind("brelm=", 0), 0u);
  EXPECT_TRUE(HasTimeStamped(entries[0].data_string, "\"h1", "\",\"h2\"")) << entries[0].data_string;
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

// However many reports fail, the list keeps the newest 1000; the oldest go first, and the log
// says so once when dropping starts and then with a count every 1000 drops, not per drop.
TEST(FailedListTest, KeepsTheNewestThousandAndCountsTheDropsInTheLog) {
  qel_test::LogCapture log;
  Qos_Failed_Handler list;
  QosRecord r = Sample();
  for (int32_t i = 0; i < 3500; ++i) {
    r.comm().IntList[2] = i;
    r.comm().IntList[3] = 0;
    list.Add(r, true, true);
  }
  const std::string text = log.Finish();
  const auto entries = list.Entries();
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries.front().key, "tcp_25000");
  EXPECT_EQ(entries.back().key, "tcp_34990");
  EXPECT_EQ(qel_test::CountOf(text, "[Qos_common] failed list full (1000 records), dropping the oldest"), 1u);
  EXPECT_EQ(qel_test::CountOf(text, "[Qos_common] failed list: 1001 oldest records dropped so far"), 1u);
  EXPECT_EQ(qel_test::CountOf(text, "[Qos_common] failed list: 2001 oldest records dropped so far"), 1u);
  EXPECT_EQ(qel_test::CountOf(text, "oldest records dropped so far"), 2u);
  // Replacing an entry under its own key drops nothing.
  list.Add(r, false, true);
  EXPECT_EQ(list.Count(), 1000u);
  EXPECT_EQ(list.Entries().front().key, "tcp_25000");
}

}  // namespace
