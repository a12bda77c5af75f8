// The telemetry object: the one entry through which the plugin reports usage events, and the
// common fields (report id, version, machine id, session id, user id) that tag every report.
//
// This is the object's first form: it has no channel handles yet, so every report that would
// be sent goes to the failed-report list, as the full object does while its handles are
// missing. The channels, the record and the HTTP sender join later behind the same calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ulbo_dvq::adapt_for_imports::qos {

// One report as a producer builds it; copied by value.
struct QosReport {
  QosReport(int32_t id, int32_t kind) : qos_id(id), qos_kind(kind) {}

  std::vector<int32_t> IntList;   // the report's own integers, in order
  std::vector<std::string> StrList;  // the report's own texts (UTF-8), in order
  int32_t qos_id;
  int32_t qos_kind;
  int32_t channel = 1;  // 1 HTTP, 2 UDP; any other value sends nothing
};

// The common fields as last set; for inspection.
struct QosCommonFields {
  int32_t qos_id = 0;
  uint16_t version[4] = {0, 0, 0, 0};
  std::string version_text;
  std::string machine_id;
  std::string session_id;
  std::string uid;
};

// Process-wide facade. Every operation is safe to call from any thread.
class Qos {
 public:
  // The one object, built on first use.
  static Qos& Instance();

  // Routes one report. Mode 2 drops it; mode 3 keeps it in the pending list; any other
  // mode sends it, which without channel handles means: into the failed-report list.
  // Returns true (sending failures are never reported back to the producer).
  bool Report(const QosReport& report, int32_t mode);
  // Stops the sender, waiting at most `timeout_ms`. Returns true once stopped.
  bool WaitForStop(uint32_t timeout_ms);

  void SetQosID(int32_t id);
  void SetVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision);
  void SetMachineId(const std::string& machine_id);
  void SetSessionId(const std::string& session_id);
  void SetUid(const std::string& uid);

  QosCommonFields CommonFields() const;
  // Copies of the reports that could not be sent, oldest first.
  std::vector<QosReport> FailedReports() const;
  std::vector<QosReport> PendingReports() const;
  void ClearForTesting();

 private:
  Qos() = default;

  mutable std::mutex lock_;
  QosCommonFields common_;
  std::vector<QosReport> failed_;
  std::vector<QosReport> pending_;
};

}  // namespace ulbo_dvq::adapt_for_imports::qos
