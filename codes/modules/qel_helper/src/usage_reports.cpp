#include "usage_reports.h"

#include "qos/qos.h"

namespace qel {

using ulbo_dvq::adapt_for_imports::qos::Qos;
using ulbo_dvq::adapt_for_imports::qos::QosReport;

void ReportHelperEvent(int32_t kind, std::vector<int32_t> integers) {
  QosReport report(kHelperReportId, kind);
  report.IntList = std::move(integers);
  Qos::Instance().Report(report, 1);
}

void ReportLineup(const std::vector<std::string>& champs) {
  QosReport report(kLineupReportId, 5);
  for (const std::string& champ : champs) report.StrList.push_back(champ);
  Qos::Instance().Report(report, 1);
}

}  // namespace qel
