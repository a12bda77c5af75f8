// The page's two hot paths: a service call through the mapped table with a small request
// record, and a notification posted to one page listener. jsoncpp's own FastWriter runs on
// the same record as a reference for the compact writer.
#include "msg/comm_center.h"
#include "msg/js_bridge.h"
#include "msg_records.h"

#include <benchmark/benchmark.h>
#include <json/writer.h>

#include <memory>
#include <string>

namespace {

const char kBody[] = R"({"champs":["Ahri","Garen","Lux","Jinx"],"team_name":"T1","seq_num_":12})";

void RegisterSetTeamPlanner() {
  base::comm_center::register_service(
      "Srv_QelHelper_SetTeamPlanner",
      [](const char* body, std::string& reply) {
        auto request = base::ParseRequest<Srv_QelHelper_SetTeamPlanner>(body);
        request->retCode = 0;
        reply = request->ToJson();
      },
      1);
}

void BM_JsCallServiceRoundTrip(benchmark::State& state) {
  base::comm_center::reset_for_tests();
  RegisterSetTeamPlanner();
  const base::comm_center_js_api api{&js_call_service, &js_add_listener,   &js_remove_listeners,
                                     &js_free_string,  &js_send_broadcast, &asyn_call_service};
  size_t bytes = 0;
  for (auto _ : state) {
    char* out = nullptr;
    api.call_service("Srv_QelHelper_SetTeamPlanner", kBody, &out);
    bytes += std::strlen(out);
    api.free_string(out);
  }
  benchmark::DoNotOptimize(bytes);
  base::comm_center::reset_for_tests();
}
BENCHMARK(BM_JsCallServiceRoundTrip);

void CountingListener(void* context, const char*, const char* body) {
  *static_cast<size_t*>(context) += std::strlen(body);
}

void BM_PostToOnePageListener(benchmark::State& state) {
  base::comm_center::reset_for_tests();
  size_t bytes = 0;
  base::comm_center::add_js_listener("Msg_QelHelper_NotifyActiveTraits", &bytes, CountingListener);
  for (auto _ : state) {
    auto msg = std::make_shared<Msg_QelHelper_NotifyActiveTraits>();
    msg->traits = {"Sorcerer", "Guardian", "Duelist"};
    msg->levels = {2, 4, 6};
    base::comm_center::post_msg(msg->name_.c_str(), msg);
  }
  benchmark::DoNotOptimize(bytes);
  base::comm_center::reset_for_tests();
}
BENCHMARK(BM_PostToOnePageListener);

Json::Value SampleValue() {
  Srv_QelHelper_SetTeamPlannerNew plan;
  plan.armies = {{"Ahri", "Garen"}, {"Ahri", "Garen", "Lux"}, {"Ahri", "Garen", "Lux", "Jinx"}};
  plan.levels = {4, 6, 8};
  plan.teamName = "Plan";
  Json::Value v;
  plan.ToJsonValue(v);
  return v;
}

void BM_CompactWriter(benchmark::State& state) {
  const Json::Value v = SampleValue();
  for (auto _ : state) benchmark::DoNotOptimize(base::json::Write(v));
}
BENCHMARK(BM_CompactWriter);

void BM_JsoncppFastWriter(benchmark::State& state) {
  const Json::Value v = SampleValue();
  Json::FastWriter writer;
  for (auto _ : state) benchmark::DoNotOptimize(writer.write(v));
}
BENCHMARK(BM_JsoncppFastWriter);

}  // namespace

BENCHMARK_MAIN();
