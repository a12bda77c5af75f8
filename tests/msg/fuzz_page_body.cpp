// libFuzzer target: any bytes as a page request body, as a remote packet and as JSON text.
// Nothing may crash, leak or throw; whatever parses must write back out and parse again.
#include "json/json_text.h"
#include "msg/comm_center.h"
#include "msg_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The checked reading either refuses the body or reads it exactly as the plain reading does.
template <class Record>
void ReadChecked(const std::string& text) {
  std::string refusal;
  auto checked = base::ReadRequest<Record>(text.c_str(), refusal);
  if (checked == nullptr) {
    if (refusal.empty()) std::abort();
    (void)RefusedReply<Record>();
    return;
  }
  if (checked->ToJson() != base::ParseRequest<Record>(text.c_str())->ToJson()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  Json::Value value;
  if (base::json::Parse(text, value)) {
    const std::string written = base::json::Write(value);
    Json::Value again;
    if (!base::json::Parse(written, again)) std::abort();
    if (base::json::Write(again) != written) std::abort();
  }

  (void)base::ParseRequest<Srv_QelHelper_SetTeamPlannerNew>(text.c_str())->ToJson();
  (void)base::ParseRequest<Srv_QelHelper_SetTeamPlanner>(text.c_str())->ToJson();
  (void)base::ParseRequest<Srv_QelHelper_ClearTeamPlanner>(text.c_str())->ToJson();
  ReadChecked<Srv_QelHelper_SetTeamPlannerNew>(text);
  ReadChecked<Srv_QelHelper_SetTeamPlanner>(text);
  ReadChecked<Srv_QelHelper_ClearTeamPlanner>(text);
  Msg_QelHelper_NotifyActiveTraits traits;
  traits.FromJson(text.c_str());
  (void)traits.ToJson();

  base::comm_center::process_remote_pack(1, text.data(), static_cast<unsigned>(text.size()));
  return 0;
}
