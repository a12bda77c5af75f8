// libFuzzer target: any bytes as a page request body, as a remote packet and as JSON text.
// Nothing may crash, leak or throw; whatever parses must write back out and parse again.
// Each input starts from an empty message centre: a registration packet keeps its command
// name in the remote subscriptions, so state kept across inputs would grow by one name per
// input (gigabytes in minutes) and make a failing input depend on the ones before it.
#include "json/json_text.h"
#include "msg/comm_center.h"
#include "msg_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// AddressSanitizer keeps the stack of every allocation in a depot that never shrinks, and takes
// it with the frame-pointer unwinder. libjsoncpp and libstdc++ are built without frame pointers,
// so past the allocating call the unwinder reads whatever the stack holds: nearly every
// allocation under them is stored as a stack of its own (9.8 million stacks, 525 MB after 25 s
// of fuzzing, until the RSS limit ends the run). The allocator's frame and its caller's are
// always right; stacks are cut there. The access stack of a report is not affected.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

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
  base::comm_center::reset_for_tests();
  return 0;
}
