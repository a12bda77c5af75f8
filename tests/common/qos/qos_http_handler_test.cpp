// The HTTP sender against a real server on loopback.
#include "qos/qos_http_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "log_capture.h"
#include "loopback_http_server.h"
#include "qos/qos_common.h"

namespace {

using namespace ulbo_dvq::adapt_for_imports::qos;
using qel_test::CountOf;
using qel_test::LogCapture;
using qel_test::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

QosRecord Record(int32_t qos_id, int32_t clock_low) {
  QosRecord r;
  r.rep.QosList[0].QosID = qos_id;
  r.comm().IntList[2] = clock_low;
  r.comm().IntList[4] = 3;
  r.comm().IntNum = 6;
  r.SetTextAt(0, "h1");
  r.comm().StrNum = 1;
  return r;
}

class HttpSenderTest : public ::testing::Test {
 protected:
  HttpSenderTest() { FailedReportList().Clear(); }
  ~HttpSenderTest() override { FailedReportList().Clear(); }
  void Point(Qos_http_handler& sender, uint16_t port) {
    ASSERT_TRUE(sender.SetServerDomain("127.0.0.1", "127.0.0.1"));
    sender.SetSecondDomainPort(port);
  }
};

TEST_F(HttpSenderTest, PostsOneFieldFormBrelmInQueueOrder) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos_http_handler sender;
  Point(sender, server.port());
  const QosRecord first = Record(5039, 1);
  const QosRecord second = Record(5040, 2);
  const auto start = Clock::now();
  ASSERT_TRUE(sender.Report(first, true, false));
  ASSERT_TRUE(sender.Report(second, true, false));
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));  // one worker iteration apart
  EXPECT_TRUE(sender.WaitForStop(1000));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  std::string expected[2];
  BuildReportData(first, &expected[0], false);
  BuildReportData(second, &expected[1], false);
  for (int i = 0; i < 2; ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/");
    EXPECT_EQ(r.headers.at("host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r.headers.at("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].name, "brelm");
    EXPECT_EQ(r.parts[0].content, expected[i]);
    EXPECT_EQ(r.parts[0].content.rfind("brelm={", 0), 0u);
    EXPECT_EQ(r.parts[0].content.back(), '\n');
  }
  EXPECT_EQ(FailedReportList().Count(), 0u);
}

// Each answer is logged with its code; none of them puts the report into the failed list.
TEST_F(HttpSenderTest, AnswersAndRefusalsAreLoggedOnly) {
  struct Case {
    int status;
    bool refused;
    const char* line;
  };
  const Case cases[] = {
      {200, false, "qos report success: qos_id=5039, seq=1, response_code=200"},
      {500, false, "qos report failed: qos_id=5039, seq=1, response_code=500"},
      {0, true, "qos report failed: qos_id=5039, seq=1, response_code=0"},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server(c.status);
    ASSERT_TRUE(server.ok());
    LogCapture log;
    {
      Qos_http_handler sender;
      Point(sender, c.refused ? qel_test::UnusedLoopbackPort() : server.port());
      ASSERT_TRUE(sender.Report(Record(5039, 1), true, false));
      if (!c.refused) {
        ASSERT_TRUE(server.WaitForRequests(1, 5000));
      }
      EXPECT_TRUE(sender.WaitForStop(1000));
    }
    const std::string text = log.Finish();
    EXPECT_EQ(CountOf(text, c.line), 1u) << text;
    EXPECT_EQ(CountOf(text, "[Qos_http_handler] PushTask success, seq=1, qos_id=5039"), 1u) << text;
    EXPECT_EQ(FailedReportList().Count(), 0u);
  }
}

// Redirects: a few are followed, and only to http or https.
TEST_F(HttpSenderTest, RedirectsAreBoundedAndStayOnHttp) {
  struct Case {
    const char* location;
    size_t requests;
  };
  const Case cases[] = {{"/again", 1 + Qos_http_handler::kMaxRedirects}, {"file:///etc/hostname", 1}};
  for (const Case& c : cases) {
    LoopbackHttpServer server(307);
    ASSERT_TRUE(server.ok());
    server.set_location(c.location);
    LogCapture log;
    {
      Qos_http_handler sender;
      Point(sender, server.port());
      ASSERT_TRUE(sender.Report(Record(5039, 1), true, false));
      ASSERT_TRUE(server.WaitForRequests(c.requests, 5000));
      EXPECT_TRUE(sender.WaitForStop(1000));
    }
    EXPECT_EQ(server.Requests().size(), c.requests) << c.location;
    EXPECT_EQ(CountOf(log.Finish(), "qos report failed: qos_id=5039, seq=1"), 1u) << c.location;
  }
}

TEST_F(HttpSenderTest, SilentServerIsGivenUpAfterTheTransferTimeOut) {
  LoopbackHttpServer server(200, /*silent=*/true);
  ASSERT_TRUE(server.ok());
  LogCapture log;
  Qos_http_handler sender;
  Point(sender, server.port());
  sender.SetTransferLimits({500, 700});
  ASSERT_TRUE(sender.Report(Record(5039, 1), true, false));
  const auto start = Clock::now();
  // The worker's batch ends by itself once the request timed out.
  bool ended = false;
  while (!ended && Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = CountOf(::testing::internal::GetCapturedStdout(), "response_code=0") == 1;
    ::testing::internal::CaptureStdout();
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(server.Connections(), 1u);
  EXPECT_TRUE(sender.WaitForStop(1000));
}

// A request in flight holds the stop for the budget at most; the records still queued then go
// to the failed list.
TEST_F(HttpSenderTest, StopBudgetBoundsAHangingRequestAndKeepsTheQueue) {
  LoopbackHttpServer server(200, /*silent=*/true);
  ASSERT_TRUE(server.ok());
  Qos_http_handler sender;
  Point(sender, server.port());
  for (int i = 1; i <= 40; ++i) ASSERT_TRUE(sender.Report(Record(5039, i), true, false));
  while (sender.QueuedCount() == 40) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = Clock::now();
  EXPECT_FALSE(sender.WaitForStop(1000));  // still in flight at the end
  const auto spent = Clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(1800));
  EXPECT_LT(spent, std::chrono::milliseconds(3000));
  const auto failed = FailedReportList().Entries();
  ASSERT_GE(failed.size(), 10u);  // about ten requests a second were taken
  ASSERT_LE(failed.size(), 35u);
  EXPECT_EQ(failed.back().key, "tcp_400");
  EXPECT_EQ(failed.size() + server.Connections(), 40u);
  EXPECT_TRUE(failed.back().report_to_new_server);
}

// A server that answers at once: the stop ends at the first iteration that leaves no request
// in flight, even with records still queued (those go to the failed list), rather than taking
// one record after another at the pace until the budget is used.
TEST_F(HttpSenderTest, StopWithABacklogEndsOnceNothingIsInFlight) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos_http_handler sender;
  Point(sender, server.port());
  for (int i = 1; i <= 40; ++i) ASSERT_TRUE(sender.Report(Record(5039, i), true, false));
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  const auto start = Clock::now();
  EXPECT_TRUE(sender.WaitForStop(1000));  // nothing in flight at the end
  const auto spent = Clock::now() - start;
  EXPECT_LT(spent, std::chrono::milliseconds(1000));
  const auto failed = FailedReportList().Entries();
  EXPECT_GE(failed.size(), 25u);
  EXPECT_EQ(failed.size() + server.Requests().size(), 40u);
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back().key, "tcp_400");
}

// A flood of reports to a server that never answers: the queue keeps the newest 256 records,
// the oldest go first, and the log counts the drops instead of a line each.
TEST_F(HttpSenderTest, QueueKeepsTheNewestRecordsOfAFlood) {
  LoopbackHttpServer server(200, /*silent=*/true);
  ASSERT_TRUE(server.ok());
  LogCapture log;
  Qos_http_handler sender;
  Point(sender, server.port());
  for (int i = 1; i <= 3000; ++i) {
    ASSERT_TRUE(sender.Report(Record(5039, i), true, false));
    ASSERT_LE(sender.QueuedCount(), 256u);
  }
  EXPECT_GE(sender.QueuedCount(), 250u);  // the worker takes one record per 100 ms
  EXPECT_FALSE(sender.WaitForStop(0));    // the first request hangs for the whole budget
  const std::string text = log.Finish();
  const auto failed = FailedReportList().Entries();
  ASSERT_GE(failed.size(), 200u);
  ASSERT_LE(failed.size(), 256u);
  // Only the newest 256 were still queued (key: "tcp_", the record's number, "0").
  const int oldest = std::stoi(failed.front().key.substr(4)) / 10;
  EXPECT_GT(oldest, 3000 - 256);
  EXPECT_EQ(failed.back().key, "tcp_30000");
  EXPECT_EQ(CountOf(text, "[Qos_http_handler] queue full (256 records), dropping the oldest"), 1u);
  EXPECT_GE(CountOf(text, "[Qos_http_handler] queue: "), 2u);  // every 1000 drops and at the stop
  EXPECT_LE(CountOf(text, "[Qos_http_handler] queue: "), 3u);
}

// A stop wakes the worker from its waits: an idle sender ends at once, not after its
// 100 ms steps.
TEST_F(HttpSenderTest, StopOfAnIdleSenderIsPrompt) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos_http_handler sender;
  Point(sender, server.port());
  Clock::duration spent{};
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(sender.Report(Record(5039, i), true, false));
    ASSERT_TRUE(server.WaitForRequests(static_cast<size_t>(i), 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));  // at different points of its waits
    const auto start = Clock::now();
    EXPECT_TRUE(sender.WaitForStop(1000));
    spent += Clock::now() - start;
  }
  // Waiting out the 100 ms steps took about 100 ms a stop.
  EXPECT_LT(spent, std::chrono::milliseconds(150));
  EXPECT_EQ(FailedReportList().Count(), 0u);
}

// A record queued just before the stop, sooner than 100 ms after the one before it, is still
// sent at the pace rather than left behind.
TEST_F(HttpSenderTest, StopSendsARecordQueuedJustBefore) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.ok());
  Qos_http_handler sender;
  Point(sender, server.port());
  ASSERT_TRUE(sender.Report(Record(5039, 1), true, false));
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  ASSERT_TRUE(sender.Report(Record(5039, 2), true, false));
  EXPECT_TRUE(sender.WaitForStop(1000));
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(FailedReportList().Count(), 0u);
}

TEST_F(HttpSenderTest, StopBeforeAnyReportAndReservedHost) {
  {
    Qos_http_handler sender;
    const auto start = Clock::now();
    EXPECT_TRUE(sender.WaitForStop(5000));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_FALSE(sender.SetServerDomain("", "x"));
  }
  Qos_http_handler sender;
  ASSERT_TRUE(sender.SetServerDomain("qos-web.invalid", "qos-second.INVALID."));
  ASSERT_TRUE(sender.Report(Record(5039, 7), true, false));
  EXPECT_TRUE(sender.WaitForStop(1000));
  // Never handed to libcurl: queued again once, then into the failed list.
  const auto failed = FailedReportList().Entries();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].key, "tcp_70");
}

}  // namespace
