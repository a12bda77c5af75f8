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
  qos_test::LoopbackHttpServer server;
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
  qos_test::LoopbackHttpServer server;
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
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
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

}  // namespace

BENCHMARK_MAIN();
