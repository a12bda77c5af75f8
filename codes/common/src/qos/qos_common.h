// The report text that the HTTP sender posts ("brelm=" + one line of JSON + a line feed), its
// parser, and the list of reports that could not be sent.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "msg/control_base.h"
#include "qos/qos_record.h"

namespace ulbo_dvq::adapt_for_imports::qos {

// Builds the report text of `record` into *out (replacing its content); nothing when `out` is
// null. The JSON mirrors the UDP packet: {"Body":{"QOSRep":{"BusinessID":1,"Flag":1,
// "QosList":[{"AppendDesc":{"Comm":{"IntList":[...],"IntNum":n,"StrList":[...],"StrNum":m}},
// "AppendDescFlag":2,"QosID":id,"QosVal":0}],"QosNum":1}},"Head":{"Cmd":5}}. "IntList" holds the
// first IntNum integers (at most 30), "StrList" text slot 0 and then slots 1 to StrNum - 1
// (further text slots included); it always has its first element. With `time_stamp`, "#" and
// the local time as "%Y%m%d-%H%M%S" are appended to the first text. Thread-safe.
void BuildReportData(const QosRecord& record, std::string* out, bool time_stamp);

// Parses a report text back into `record`: QosID of the last element of the list, IntNum and
// StrNum, the integers and the texts of its Comm block (by the slot rule). The counts are not
// trusted: IntNum is cut to 0..30 and to the integers the text holds, StrNum to the texts it
// holds (at most kMaxParsedTexts). Every other field keeps its value. False, with a log line
// and the record unchanged, for an empty text, text that does not parse, or a document
// without the expected objects and a non-empty list.
inline constexpr int32_t kMaxParsedTexts = 256;
bool ParseReportData(const std::string& text, QosRecord& record);

// One failed report as the list holds it.
struct FailedReportEntry {
  std::string key;          // "tcp_" or "udp_", then IntList[2] and IntList[3] in decimal
  std::string data_string;  // the report text with its time stamp
  bool report_to_new_server = false;
};

// Counts what a bounded list dropped to stay within its bound and says so in the log without a
// line per drop: one line (`what`, e.g. "[Qos_common] failed list") when dropping starts, then
// the running count every kLogEvery drops and whenever Flush is called. Not thread-safe: the
// list's lock guards it.
class DropCounter {
 public:
  static constexpr uint64_t kLogEvery = 1000;
  DropCounter(const char* what, size_t bound) : what_(what), bound_(bound) {}
  void Dropped();
  // Logs the count of drops not yet logged, if any.
  void Flush();
  uint64_t total() const { return total_; }

 private:
  const char* what_;
  size_t bound_;
  uint64_t total_ = 0;
  uint64_t logged_ = 0;
};

// The failed-report list: an in-memory JSON object whose members are the failed reports, at
// most kMaxEntries of them (about 1 KB each); when full, the oldest entry makes room.
// Thread-safe.
class Qos_Failed_Handler : public base::control_base {
 public:
  static constexpr size_t kMaxEntries = 1000;

  Qos_Failed_Handler();
  ~Qos_Failed_Handler() override;

  // Builds the entry {"data_string": report text with time stamp, "report_to_new_server":
  // flag} and stores it under its key ("tcp_" when `tcp`, else "udp_"), replacing an entry
  // with the same key. A new key in a full list drops the oldest entry (counted in the log).
  void Add(const QosRecord& record, bool to_new_server, bool tcp);

  // For inspection: the entries in the order their keys were first added.
  std::vector<FailedReportEntry> Entries() const;
  size_t Count() const;
  // Entries dropped to keep the bound, since construction.
  uint64_t DroppedCount() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  Json::Value list_;
  std::deque<std::string> order_;
  DropCounter dropped_{"[Qos_common] failed list", kMaxEntries};
};

// The one failed-report list, built on first use.
Qos_Failed_Handler& FailedReportList();

// Adds one failed report to the one list.
void AddFailedReport(const QosRecord& record, bool to_new_server, bool tcp);

}  // namespace ulbo_dvq::adapt_for_imports::qos
