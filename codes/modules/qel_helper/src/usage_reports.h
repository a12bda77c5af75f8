#pragma once
// The helper's usage reports to telemetry. Each is handed to Qos::Report with mode 1 on the
// caller's thread and dropped; none carries a credential.

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

inline constexpr int32_t kHelperReportId = 5039;
inline constexpr int32_t kLineupReportId = 5040;

// 5039 with `kind` and the given integers (none, or one).
void ReportHelperEvent(int32_t kind, std::vector<int32_t> integers = {});
// 5040 kind 5 with the lineup's champion ids, in order.
void ReportLineup(const std::vector<std::string>& champs);

}  // namespace qel
