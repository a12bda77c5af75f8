// The telemetry object: the one entry through which the plugin reports usage events. It keeps
// one wire record (QOSRep) whose first list element carries the common fields (version, clock,
// kind, two header texts, user id, version text) in front of each report's own values, and
// hands it to the HTTP sender (or the UDP client). Reports that cannot be sent go to the
// failed-report list (qos_common.h).
//
// Servers: [qos] udp_server, second_server, web_server and http_port of .\kemb.cfg
// (qos_settings.h); unset servers are names under ".invalid", which are never resolved, so
// an unconfigured build sends nothing and every report goes to the failed list.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qos/qos_record.h"

namespace ulbo_dvq::adapt_for_imports::qos {

// One report as a producer builds it; copied by value.
struct QosReport {
  QosReport(int32_t id, int32_t kind) : qos_id(id), qos_kind(kind) {}

  std::vector<int32_t> IntList;      // the report's own integers, in order (24 fit the record)
  std::vector<std::string> StrList;  // the report's own texts (UTF-8), in order
  int32_t qos_id;
  int32_t qos_kind;
  int32_t channel = 1;  // 1 HTTP, 2 UDP; any other value sends nothing
};

struct HttpTransferLimits;

class Qos {
 public:
  // The process-wide object, built while the library's globals are initialised, so its
  // creator thread is the thread that loads the library. It reads .\kemb.cfg.
  static Qos& Instance();

  // An object of its own (tests) reading its servers from `settings_path`; the constructing
  // thread is its creator thread. Destroying it ends its posted reports first: a report task
  // that runs later does nothing.
  explicit Qos(std::u16string settings_path);
  ~Qos();
  Qos(const Qos&) = delete;
  Qos& operator=(const Qos&) = delete;

  // Routes one report; returns false only in offline mode. Mode 2 drops it; mode 3 keeps a
  // copy in the pending list. Any other mode: on the creator thread the report is posted to
  // the telemetry's one dedicated worker (reports run there in order); on any other thread it
  // is sent before this returns. Thread-safe.
  bool Report(const QosReport& report, int32_t mode);
  // Fills the shared record from `report` and sends it on this thread. False when offline,
  // when the channel is neither 1 nor 2, when not ready (the handles cannot be created) or the
  // sender refused: the record then went to the failed list.
  bool ReportNow(const QosReport& report);
  // Waits up to max(timeout_ms, 2000) ms for the reports posted to the dedicated worker, then
  // stops the HTTP sender within max(timeout_ms, 2000) ms; true when nothing was in flight.
  bool WaitForStop(uint32_t timeout_ms);

  // Common fields, set during the app object's init (thread-safe).
  void SetQosID(int32_t id);
  void SetVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision);
  void SetMachineId(const std::string& machine_id);    // header 1 field 1
  void SetSessionId(const std::string& session_id);    // header 2 field 1
  void SetUid(const std::string& uid);                 // StrList[2]
  void SetMachineGuid(const std::string& guid);        // header 1 field 6
  void set_launcher_info(const std::string& info, uint64_t number);  // header 1 fields 7, 8
  void SetOfflineMode(bool offline);
  // Sends a report text again (the failed list's data_string); routed like Report.
  void ReportFailedTask(const std::string& json, bool udp, bool to_new_server);

  // Request limits of the HTTP sender (tests shorten them).
  void SetHttpTransferLimits(const HttpTransferLimits& limits);

  // For inspection (tests):
  // The header texts as last built.
  std::string Header1() const;
  std::string Header2() const;
  // A copy of the shared record as the last report (or setter) left it.
  QosRecord RecordCopy() const;
  // Waits up to timeout_ms until every report posted to the dedicated worker has run.
  bool WaitForPosted(uint32_t timeout_ms = 5000);
  // The reports in the failed list, oldest first, read back from their report texts (the
  // kind from IntList[4], the report's own integers and texts behind the presets, channel 1
  // for "tcp_" and 2 for "udp_" entries). Waits for posted reports first.
  std::vector<QosReport> FailedReports();
  std::vector<QosReport> PendingReports() const;
  // Empties the failed list and the pending list.
  void ClearForTesting();

  class Pimpl;

 private:
  struct Gate;
  std::atomic<bool> offline_{false};
  std::unique_ptr<Pimpl> impl_;
  std::shared_ptr<Gate> gate_;
  uint32_t creator_thread_ = 0;
  uint32_t worker_id_ = 0;  // creator thread only
};

}  // namespace ulbo_dvq::adapt_for_imports::qos
