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
#include <list>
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
  // is handed over before this returns. Thread-safe; never waits for the network.
  bool Report(const QosReport& report, int32_t mode);
  // Fills the shared record from `report` and hands it over on this thread. The UDP handles
  // are made on a set-up thread of the object's own (started by the first report, and again
  // by a report at least 30 s after a failed set-up); reports made while it runs wait for it
  // (at most 64) and are sent, or kept in the failed list, when it ends. This call waits for
  // no network, and for no file beyond the settings file and the launcher's version that a
  // starting set-up reads. False when offline, when the channel is neither 1 nor 2, when not
  // ready and no set-up runs, or when the sender refused: the record then went to the failed
  // list. True when sent, queued or waiting for the set-up.
  bool ReportNow(const QosReport& report);
  // Waits up to max(timeout_ms, 2000) ms for the reports posted to the dedicated worker (each
  // is only handed over, so this is short), then stops the HTTP sender within max(timeout_ms,
  // 2000) ms: an idle sender ends at once. True when nothing was in flight. Reports waiting
  // for a running set-up are not waited for: they go to the failed list.
  bool WaitForStop(uint32_t timeout_ms);

  // Common fields, set during the app object's init (thread-safe).
  void SetQosID(int32_t id);
  void SetVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision);
  void SetMachineId(const std::string& machine_id);                  // header 1 field 1
  void SetSessionId(const std::string& session_id);                  // header 2 field 1
  void SetUid(const std::string& uid);                               // StrList[2]
  void SetMachineGuid(const std::string& guid);                      // header 1 field 6
  void set_launcher_info(const std::string& info, uint64_t number);  // header 1 fields 7, 8
  void SetOfflineMode(bool offline);

  // Further fields; each stores its value and rebuilds its header text (thread-safe).
  void SetHeader1Field2(int32_t value);
  void SetHeader1Field3(uint64_t value);
  void SetHeader1Field5(uint64_t value);  // stored only: seen at the next rebuild of header 1
  void SetHeader2Field2(const std::string& value);
  void SetHeader2Field3(int32_t value);
  void SetHeader2Field4(const std::string& value);
  void SetHeader2Field5(int32_t value);
  void SetHeader2Field6(int32_t value);
  void SetHeader2Field7(bool value);  // printed "true" or "false"
  void SetIntList5(int32_t value);    // IntList[5] of the common block (-1 until set)
  // Puts one more common integer (text) behind the presets and raises their count by one, so
  // the reports' own values start one slot later. False when the record's integer slots (its
  // ten text slots) are all presets already.
  bool AppendPresetInt(int32_t value);
  bool AppendPresetText(const std::string& text);
  // Three texts kept for the caller; nothing else reads them. Null out-pointers are skipped.
  void SetStringBlock(const std::string& first, const std::string& second, const std::string& third);
  void GetStringBlock(std::string* first, std::string* second, std::string* third) const;
  // The plugin version as SetVersion stored it (0.0.0.0 before). Null out-pointers are skipped.
  void GetVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const;
  // The pending list (mode 3 reports) itself. Not guarded: use it only while no report runs.
  std::list<QosReport>* PendingList();
  // Replaces in place every comma by a space, every backslash by a slash and every vertical
  // bar by a semicolon.
  static void CleanSeparators(std::string& text);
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
