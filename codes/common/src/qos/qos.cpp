#include "qos/qos.h"

#include <algorithm>
#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <sstream>

#include "json/json_text.h"
#include "log/logger.h"
#include "msg/control_base.h"
#include "platform/clock.h"
#include "platform/process_control.h"
#include "platform/process_info.h"
#include "qos/qos_common.h"
#include "qos/qos_http_handler.h"
#include "qos/qos_settings.h"
#include "task/task_manager.h"
#include "telemetry_client/telemetry_udp_client.h"
#include "util/utility.h"
#include "util/version_number.h"

namespace ulbo_dvq::adapt_for_imports::qos {
namespace {

constexpr int32_t kPresetInts = 6;
constexpr int32_t kPresetTexts = 4;
constexpr uint16_t kUdpPort = 8000;
constexpr size_t kHostTextBytes = 260;

// Creates one UDP handle; a reserved host is refused before any name lookup.
int CreateUdpHandle(brelm_protohandle** handle, const std::string& host, char* error, int error_size) {
  if (IsReservedHost(host)) {
    std::snprintf(error, static_cast<size_t>(error_size), "no telemetry server configured (%s)", host.c_str());
    return -1;
  }
  return brelm_create_protohandle_port(handle, 0, host.c_str(), kUdpPort, error, error_size);
}

// A host name as the 260-byte buffers hold it.
std::string HostText(const std::string& host) { return host.substr(0, kHostTextBytes - 1); }

}  // namespace

class Qos::Pimpl : public base::control_base {
 public:
  explicit Pimpl(std::u16string settings_path) : settings_path_(std::move(settings_path)) {
    QOSCSQosRep& element = record_.rep.QosList[0];
    record_.rep.QosNum = 1;
    record_.rep.Flag = 1;
    element.AppendDescFlag = 2;
    record_.comm().IntList[5] = -1;
    record_.comm().IntNum = kPresetInts;
    record_.comm().StrNum = kPresetTexts;
    BuildHeader1();
    BuildHeader2();
  }

  ~Pimpl() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (ready_) {
      if (brelm_close_protohandle(&udp1_) != 0 || brelm_close_protohandle(&udp2_) != 0) {
        BASE_LOG_ERROR("[qos]cannot close qos handle");
      }
    }
    if (udp1_ != nullptr) brelm_close_protohandle(&udp1_);
    if (udp2_ != nullptr) brelm_close_protohandle(&udp2_);
  }

  bool ReportNow(const QosReport& report) {
    std::lock_guard<std::mutex> hold(lock_);
    const uint64_t ns = static_cast<uint64_t>(plat::MonotonicNs());
    record_.comm().IntList[2] = static_cast<int32_t>(static_cast<uint32_t>(ns));
    record_.comm().IntList[3] = static_cast<int32_t>(static_cast<uint32_t>(ns >> 32));
    if (report.channel != 1 && report.channel != 2) return false;
    FillRecord(report, true);
    record_.rep.QosList[0].QosID = report.qos_id;
    record_.comm().IntList[4] = report.qos_kind;
    if (report.channel == 1) {
      const bool sent = ReportByHttp(true, true);
      BASE_LOG_TRACE("[qos]id={} report http to new server", report.qos_id);
      return sent;
    }
    const bool sent = ReportByUdp(true, true);
    BASE_LOG_TRACE("[qos]id={} report udp to new server", report.qos_id);
    return sent;
  }

  void ReportFailedTask(const std::string& json, bool udp, bool to_new_server) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!ready_) InitQos();
    if (!ready_) {
      BASE_LOG_ERROR("[qos]Initial Qos failed.");
      return;
    }
    if (!ParseReportData(json, record_)) return;
    if (udp) {
      if (brelm_send_report(to_new_server ? udp2_ : udp1_, nullptr, &record_.rep) <= 0) {
        BASE_LOG_ERROR("[qos]ReportFailedTask failed.");
      }
    } else {
      http_.ReportOffline(record_, to_new_server, false);
    }
  }

  // Setters of the common fields.
  void SetQosID(int32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    record_.rep.QosList[0].QosID = id;
  }
  void SetVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision) {
    std::lock_guard<std::mutex> hold(lock_);
    version_ = {major, minor, build, revision};
    record_.comm().IntList[0] = static_cast<int32_t>((static_cast<uint32_t>(major) << 16) | minor);
    record_.comm().IntList[1] = static_cast<int32_t>((static_cast<uint32_t>(build) << 16) | revision);
    record_.SetTextAt(3, common::FormatVersion(version_));
  }
  void SetMachineId(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    h1_machine_id_ = id;
    BuildHeader1();
  }
  void SetMachineGuid(const std::string& guid) {
    std::lock_guard<std::mutex> hold(lock_);
    h1_machine_guid_ = guid;
    BuildHeader1();
  }
  void SetLauncherInfo(const std::string& info, uint64_t number) {
    std::lock_guard<std::mutex> hold(lock_);
    h1_launcher_info_ = info;
    h1_launcher_number_ = number;
    BASE_LOG_TRACE("[qos]set_launcher_info: {} - {}", info, number);
    BuildHeader1();
  }
  void SetSessionId(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    h2_session_id_ = id;
    BuildHeader2();
  }
  void SetUid(const std::string& uid) {
    std::lock_guard<std::mutex> hold(lock_);
    record_.SetTextAt(2, uid);
  }

  void AddPending(const QosReport& report) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.push_back(report);
  }
  std::vector<QosReport> Pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::vector<QosReport>(pending_.begin(), pending_.end());
  }
  void ClearPending() {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.clear();
  }
  QosRecord Record() const {
    std::lock_guard<std::mutex> hold(lock_);
    return record_;
  }
  std::string Header(int32_t index) const { return Record().TextAt(index); }

  Qos_http_handler& http() { return http_; }

 private:
  // REQUIRES: lock_ held (for every member below).
  void BuildHeader1() {
    record_.SetTextAt(0, fmt::format("{}#{}#{}#{}#{}#{}#{}#{}", h1_machine_id_, h1_field2_, h1_field3_,
                                     h1_launcher_version_, h1_field5_, h1_machine_guid_, h1_launcher_info_,
                                     h1_launcher_number_));
  }
  void BuildHeader2() {
    record_.SetTextAt(1, fmt::format("{}#{}#{}#{}#{}#{}#{}", h2_session_id_, h2_field2_, h2_field3_, h2_field4_,
                                     h2_field5_, h2_field6_, h2_field7_ ? "true" : "false"));
  }

  void FillRecord(const QosReport& report, bool sanitise) {
    QOSAppendDescComm& comm = record_.comm();
    int32_t ints = 0;
    // Integers beyond the record's 30 slots are dropped.
    for (int32_t value : report.IntList) {
      if (preset_ints_ + ints >= QOS_CS_ADINFO_MAX_INT) break;
      comm.IntList[preset_ints_ + ints] = value;
      ++ints;
    }
    comm.IntNum = preset_ints_ + ints;
    int32_t index = preset_texts_;
    for (const std::string& text : report.StrList) {
      std::string copy = text;
      if (sanitise) SanitizeText(copy);
      record_.SetTextAt(index++, copy);
    }
    comm.StrNum = index;
    // The further slots of an earlier, longer report do not travel with this one.
    const size_t further = index > QOS_CS_ADINFO_MAX_STR ? static_cast<size_t>(index - QOS_CS_ADINFO_MAX_STR) : 0;
    record_.further_texts.resize(further);
  }

  static void SanitizeText(std::string& text) {
    static const std::string open_brace = [] {
      std::string s;
      common::WideToUtf8(u"\uFF5B", s);
      return s;
    }();
    static const std::string close_brace = [] {
      std::string s;
      common::WideToUtf8(u"\uFF5D", s);
      return s;
    }();
    common::ReplaceAll(text, "\"", "'");
    common::ReplaceAll(text, ",", ";");
    common::ReplaceAll(text, "{", open_brace);
    common::ReplaceAll(text, "}", close_brace);
  }

  // The record's dump, logged at TRACE when asked for.
  void DumpRecord(bool trace_dump) {
    if (!trace_dump || !base::logger::IsEnabledFast(base::kLogTrace)) return;
    std::ostringstream dump;
    const QOSAppendDescComm& comm = record_.comm();
    dump << "\n===qos begin===\n";
    dump << "qos id = " << record_.rep.QosList[0].QosID << "\n";
    for (int32_t i = 0; i < comm.IntNum && i < QOS_CS_ADINFO_MAX_INT; ++i) dump << "Int" << i << "=" << comm.IntList[i] << "\n";
    for (int32_t j = 0; j < comm.StrNum; ++j) dump << "str" << j << "=" << record_.TextAt(j) << "\n";
    dump << "===qos end===\n";
    BASE_LOG_TRACE("{}", dump.str());
  }

  bool EnsureReady(bool tcp, bool to_new_server) {
    if (!ready_) InitQos();
    if (ready_) return true;
    BASE_LOG_ERROR("[qos]handle is invalid, cannot report qos");
    AddFailedReport(record_, to_new_server, tcp);
    return false;
  }

  bool ReportByHttp(bool to_new_server, bool trace_dump) {
    if (!EnsureReady(true, to_new_server)) return false;
    DumpRecord(trace_dump);
    if (http_.Report(record_, to_new_server, false)) return true;
    BASE_LOG_ERROR("[qos]cannot report qos by http");
    AddFailedReport(record_, to_new_server, true);
    return false;
  }

  bool ReportByUdp(bool to_new_server, bool trace_dump) {
    if (!EnsureReady(false, to_new_server)) return false;
    DumpRecord(trace_dump);
    if (brelm_send_report(to_new_server ? udp2_ : udp1_, nullptr, &record_.rep) > 0) return true;
    BASE_LOG_ERROR("[qos]cannot report qos");
    AddFailedReport(record_, to_new_server, false);
    return false;
  }

  void InitQos() {
    const QosServers servers = ReadQosServers(settings_path_);
    const std::string udp_host = HostText(servers.udp_server);
    const std::string second_host = HostText(servers.second_server);
    const std::string web_host = HostText(servers.web_server);
    http_.SetServerDomain(web_host, second_host);
    http_.SetSecondDomainPort(servers.http_port);

    if (udp1_ != nullptr) brelm_close_protohandle(&udp1_);
    if (udp2_ != nullptr) brelm_close_protohandle(&udp2_);
    char error[1024] = {};
    const int first = CreateUdpHandle(&udp1_, udp_host, error, sizeof error - 1);
    const int second = first == 0 ? CreateUdpHandle(&udp2_, second_host, error, sizeof error - 1) : -1;
    ready_ = first == 0 && second == 0;
    if (ready_) {
      BASE_LOG_NOTICE("[qos]InitQos success, udp_domain_name:{}, tcp_domain_name:{}", udp_host, second_host);
    } else {
      BASE_LOG_ERROR("[qos]InitQos failed, {}", error);
    }
    ReadLauncherVersion();
    BuildHeader1();
  }

  void ReadLauncherVersion() {
    std::string exe;
    if (!plat::ProcessExecutablePath(static_cast<int32_t>(plat::CurrentProcessId()), &exe, 520)) return;
    size_t cut = exe.rfind('\\');
    if (cut == std::string::npos) cut = exe.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : exe.substr(0, cut);
    std::string path = folder + "\\mrkv\\relaydesk.dll";
    if (path.size() > 519) path.resize(519);
    common::VersionNumber version;
    common::GetFileVersion(path, version);
    h1_launcher_version_ = common::FormatVersion(version);
  }

  const std::u16string settings_path_;
  mutable std::mutex lock_;  // the report lock: the record, the handles and the fields

  std::string h1_machine_id_;
  int32_t h1_field2_ = 0;
  uint64_t h1_field3_ = 0;
  std::string h1_launcher_version_;
  uint64_t h1_field5_ = 0;
  std::string h1_machine_guid_;
  std::string h1_launcher_info_;
  uint64_t h1_launcher_number_ = 0;

  std::string h2_session_id_;
  std::string h2_field2_;
  int32_t h2_field3_ = 0;
  std::string h2_field4_;
  int32_t h2_field5_ = 0;
  int32_t h2_field6_ = 0;
  bool h2_field7_ = false;

  QosRecord record_;
  brelm_protohandle* udp1_ = nullptr;
  brelm_protohandle* udp2_ = nullptr;
  bool ready_ = false;
  int32_t preset_ints_ = kPresetInts;
  int32_t preset_texts_ = kPresetTexts;
  std::list<QosReport> pending_;
  Qos_http_handler http_;
  common::VersionNumber version_;
};

// What a posted report task shares with its object: the object goes only after no task runs,
// and a task that runs later does nothing.
struct Qos::Gate {
  std::mutex run_lock;
  bool closed = false;  // guarded by run_lock
  Qos* owner = nullptr;
  std::mutex count_lock;
  std::condition_variable drained;
  int64_t posted = 0;  // guarded by count_lock
};

Qos& Qos::Instance() {
  static Qos instance{std::u16string(kQosSettingsFile)};
  return instance;
}

Qos::Qos(std::u16string settings_path) : gate_(std::make_shared<Gate>()) {
  // Built before this object, so destroyed after it: the task manager keeps running this
  // object's posted tasks until the gate is closed, and the failed list outlives the sender.
  Async_task_mgr::Instance();
  FailedReportList();
  impl_ = std::make_unique<Pimpl>(std::move(settings_path));
  gate_->owner = this;
  creator_thread_ = plat::CurrentThreadId();
}

Qos::~Qos() {
  {
    std::lock_guard<std::mutex> hold(gate_->run_lock);
    gate_->closed = true;
  }
  impl_.reset();
}

bool Qos::Report(const QosReport& report, int32_t mode) {
  if (offline_) {
    BASE_LOG_ERROR("[qos]Offline mode, disable QOS report: {}", report.qos_kind);
    return false;
  }
  BASE_LOG_TRACE("[qos]qos report arrived, qos_kind={}", report.qos_kind);
  if (mode == 2) return true;
  if (mode == 3) {
    impl_->AddPending(report);
    return true;
  }
  if (plat::CurrentThreadId() == creator_thread_) {
    std::shared_ptr<Gate> gate = gate_;
    {
      std::lock_guard<std::mutex> hold(gate->count_lock);
      ++gate->posted;
    }
    auto task = [gate, report, mode] {
      {
        std::lock_guard<std::mutex> hold(gate->run_lock);
        if (!gate->closed) gate->owner->Report(report, mode);
      }
      std::lock_guard<std::mutex> hold(gate->count_lock);
      --gate->posted;
      gate->drained.notify_all();
    };
    worker_id_ = Async_task_mgr::PostTaskToThread(std::move(task), worker_id_, 0);
    return true;
  }
  ReportNow(report);
  return true;
}

bool Qos::ReportNow(const QosReport& report) {
  if (offline_) {
    BASE_LOG_ERROR("[qos]OfflineMode, disable real_report: {}", report.qos_kind);
    return false;
  }
  return impl_->ReportNow(report);
}

bool Qos::WaitForStop(uint32_t timeout_ms) {
  // Reports still posted to the worker (the helper's last one is made just before uninit stops
  // telemetry) reach the sender first, so they are sent or kept in the failed list rather than
  // starting the sender again after it has stopped.
  if (!WaitForPosted(std::max<uint32_t>(timeout_ms, 2000))) {
    BASE_LOG_ERROR("[Qos] WaitForStop, posted reports did not finish in time");
  }
  return impl_->http().WaitForStop(timeout_ms);
}

void Qos::SetQosID(int32_t id) { impl_->SetQosID(id); }
void Qos::SetVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision) {
  impl_->SetVersion(major, minor, build, revision);
}
void Qos::SetMachineId(const std::string& machine_id) { impl_->SetMachineId(machine_id); }
void Qos::SetSessionId(const std::string& session_id) { impl_->SetSessionId(session_id); }
void Qos::SetUid(const std::string& uid) { impl_->SetUid(uid); }
void Qos::SetMachineGuid(const std::string& guid) { impl_->SetMachineGuid(guid); }
void Qos::set_launcher_info(const std::string& info, uint64_t number) { impl_->SetLauncherInfo(info, number); }
void Qos::SetOfflineMode(bool offline) { offline_ = offline; }

void Qos::ReportFailedTask(const std::string& json, bool udp, bool to_new_server) {
  if (plat::CurrentThreadId() == creator_thread_) {
    std::shared_ptr<Gate> gate = gate_;
    {
      std::lock_guard<std::mutex> hold(gate->count_lock);
      ++gate->posted;
    }
    auto task = [gate, json, udp, to_new_server] {
      {
        std::lock_guard<std::mutex> hold(gate->run_lock);
        if (!gate->closed) gate->owner->impl_->ReportFailedTask(json, udp, to_new_server);
      }
      std::lock_guard<std::mutex> hold(gate->count_lock);
      --gate->posted;
      gate->drained.notify_all();
    };
    worker_id_ = Async_task_mgr::PostTaskToThread(std::move(task), worker_id_, 0);
    return;
  }
  impl_->ReportFailedTask(json, udp, to_new_server);
}

void Qos::SetHttpTransferLimits(const HttpTransferLimits& limits) { impl_->http().SetTransferLimits(limits); }

std::string Qos::Header1() const { return impl_->Header(0); }
std::string Qos::Header2() const { return impl_->Header(1); }
QosRecord Qos::RecordCopy() const { return impl_->Record(); }

bool Qos::WaitForPosted(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(gate_->count_lock);
  return gate_->drained.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return gate_->posted == 0; });
}

std::vector<QosReport> Qos::FailedReports() {
  WaitForPosted();
  std::vector<QosReport> out;
  for (const FailedReportEntry& entry : FailedReportList().Entries()) {
    QosRecord record;
    if (!ParseReportData(entry.data_string, record)) continue;
    const QOSAppendDescComm& comm = record.comm();
    QosReport report(record.rep.QosList[0].QosID, comm.IntNum > 4 ? comm.IntList[4] : 0);
    for (int32_t i = kPresetInts; i < comm.IntNum; ++i) report.IntList.push_back(comm.IntList[i]);
    for (int32_t j = kPresetTexts; j < comm.StrNum; ++j) report.StrList.push_back(record.TextAt(j));
    report.channel = entry.key.rfind("udp_", 0) == 0 ? 2 : 1;
    out.push_back(std::move(report));
  }
  return out;
}

std::vector<QosReport> Qos::PendingReports() const { return impl_->Pending(); }

void Qos::ClearForTesting() {
  WaitForPosted();
  FailedReportList().Clear();
  impl_->ClearPending();
}

namespace {
// The process-wide object is built while the library's globals are initialised, on the
// thread that loads the library.
[[maybe_unused]] const bool g_qos_built = (Qos::Instance(), true);
}  // namespace

}  // namespace ulbo_dvq::adapt_for_imports::qos
