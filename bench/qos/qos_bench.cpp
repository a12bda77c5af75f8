// Reports per second that reach a loopback HTTP server: through the telemetry object (report
// text, queue, the sender's worker over libcurl's multi interface), and, as the peer, the same
// form posted with one blocking libcurl easy transfer per report.
#define CURL_DISABLE_DEPRECATION 1
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_http_server.h"
#include "qos/qos.h"
#include "qos/qos_common.h"

namespace {

using namespace ulbo_dvq::adapt_for_imports::qos;
namespace fs = std::filesystem;

std::u16string Settings(uint16_t port) {
  const fs::path path = fs::temp_directory_path() / ("qos_bench_" + std::to_string(::getpid()) + ".cfg");
  std::ofstream(path) << "[qos]\nudp_server=localhost\nsecond_server=localhost\nweb_server=localhost\nhttp_port="
                      << port << "\n";
  return path.u16string();
}

QosReport Lineup() {
  QosReport r(5040, 5);
  for (int i = 0; i < 8; ++i) r.StrList.push_back("champion" + std::to_string(i));
  return r;
}

// Reports handed over from a non-creator thread (sent inline), timed until the server has them all.
void BM_QosReportsPosted(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  qel_test::LoopbackHttpServer server;
  Qos qos(Settings(server.port()));
  size_t expected = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::thread([&] {
      for (int i = 0; i < count; ++i) qos.Report(Lineup(), 1);
    }).join();
    expected += static_cast<size_t>(count);
    if (!server.WaitForRequests(expected, 60000)) state.SkipWithError("reports did not arrive");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  qos.WaitForStop(1000);
  state.SetItemsProcessed(static_cast<int64_t>(expected));
}
BENCHMARK(BM_QosReportsPosted)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peer: the same one-field form, one blocking transfer after another.
void BM_PlainCurlPosts(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  qel_test::LoopbackHttpServer server;
  QosRecord record;
  record.rep.QosList[0].QosID = 5040;
  record.comm().IntNum = 6;
  record.comm().StrNum = 12;
  for (int i = 0; i < 12; ++i) record.SetTextAt(i, "champion" + std::to_string(i));
  std::string body;
  BuildReportData(record, &body, false);
  const std::string url = "localhost:" + std::to_string(server.port());
  size_t expected = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      CURL* easy = curl_easy_init();
      curl_httppost* form = nullptr;
      curl_httppost* last = nullptr;
      curl_formadd(&form, &last, CURLFORM_PTRNAME, "brelm", CURLFORM_COPYCONTENTS, body.c_str(), CURLFORM_END);
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPPOST, form);
      curl_easy_setopt(
          easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
      curl_easy_perform(easy);
      curl_easy_cleanup(easy);
      curl_formfree(form);
    }
    expected += static_cast<size_t>(count);
    if (!server.WaitForRequests(expected, 60000)) state.SkipWithError("posts did not arrive");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(expected));
}
BENCHMARK(BM_PlainCurlPosts)->Arg(200)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resident memory of this process in bytes.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  int64_t resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// The telemetry stop as the app object's uninit makes it: the helper's last report from the
// creator thread, then WaitForStop(1000), against a loopback server. Between stops the sender
// has been idle for a while, as after a session.
void BM_QosStop(benchmark::State& state) {
  qel_test::LoopbackHttpServer server;
  Qos qos(Settings(server.port()));
  std::thread([&] { qos.Report(QosReport(5039, 1), 1); }).join();  // the handles are made
  if (!server.WaitForRequests(1, 5000)) state.SkipWithError("first report did not arrive");
  size_t expected = 1;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto start = std::chrono::steady_clock::now();
    qos.Report(QosReport(5039, 8), 1);
    qos.WaitForStop(1000);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++expected;
  }
  // Where the reports went (a record left queued by a stop is also sent by the next start).
  state.counters["reports"] = static_cast<double>(expected);
  state.counters["received"] = static_cast<double>(server.Requests().size());
  state.counters["failed_list"] = static_cast<double>(FailedReportList().Count());
  FailedReportList().Clear();
}
BENCHMARK(BM_QosStop)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Memory after a flood of reports from a page thread: with no server configured every report
// fails into the failed list; with a server that never answers they pile up in the sender's
// queue. Counter rss_growth_MB: resident memory gained over the flood.
void BM_QosFlood(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool configured = state.range(1) != 0;
  qel_test::LoopbackHttpServer server(200, /*silent=*/true);
  const fs::path missing = fs::temp_directory_path() / "qos_bench_missing.cfg";
  Qos qos(configured ? Settings(server.port()) : missing.u16string());
  std::thread([&] { qos.Report(QosReport(5039, 1), 1); }).join();
  // Configured: the handles are made once the first report reaches the server.
  for (int waited = 0; configured && server.Connections() == 0 && waited < 5000; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FailedReportList().Clear();
  const int64_t before = ResidentBytes();
  for (auto _ : state) {
    std::thread([&] {
      for (int i = 0; i < count; ++i) qos.Report(Lineup(), 1);
    }).join();
  }
  state.counters["rss_growth_MB"] = static_cast<double>(ResidentBytes() - before) / (1024.0 * 1024.0);
  state.counters["failed_list"] = static_cast<double>(FailedReportList().Count());
  qos.WaitForStop(0);
  FailedReportList().Clear();
}
BENCHMARK(BM_QosFlood)->Args({50000, 0})->Args({50000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

// A report from a page thread while the UDP telemetry server (a numeric address, port 8000)
// takes datagrams and never answers. Skipped when port 8000 is taken.
void BM_QosReportSilentUdpServer(benchmark::State& state) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8000);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("port 8000 is taken");
    if (fd >= 0) ::close(fd);
    return;
  }
  qel_test::LoopbackHttpServer server;
  const fs::path path = fs::temp_directory_path() / ("qos_bench_udp_" + std::to_string(::getpid()) + ".cfg");
  std::ofstream(path) << "[qos]\nudp_server=127.0.0.1\nsecond_server=localhost\nweb_server=localhost\nhttp_port="
                      << server.port() << "\n";
  {
    Qos qos(path.u16string());
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      std::thread([&] { qos.Report(QosReport(5039, 4), 1); }).join();
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  FailedReportList().Clear();
  ::close(fd);
  fs::remove(path);
}
BENCHMARK(BM_QosReportSilentUdpServer)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
