#include "qos/qos.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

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
// After a failed set-up of the handles, no new attempt for this long.
constexpr uint64_t kSetupRetryMs = 30000;
// Reports that wait for a running set-up, at most (the oldest goes to the failed list).
constexpr size_t kMaxWaiting = 64;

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
    // A set-up still making its handles ends within its own time-outs (at most three 2 s waits).
    if (setup_thread_.joinable()) setup_thread_.join();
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
    if (report.channel == 1 || report.channel == 2) BeginSetupIfDue();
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
    BeginSetupIfDue();
    std::lock_guard<std::mutex> hold(lock_);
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

  // Further fields, each stored and its header rebuilt (header 1 field 5 without a rebuild).
  void SetHeader1Field2(int32_t value) { SetHeaderField(h1_field2_, value, 1); }
  void SetHeader1Field3(uint64_t value) { SetHeaderField(h1_field3_, value, 1); }
  void SetHeader1Field5(uint64_t value) { SetHeaderField(h1_field5_, value, 0); }
  void SetHeader2Field2(const std::string& value) { SetHeaderField(h2_field2_, value, 2); }
  void SetHeader2Field3(int32_t value) { SetHeaderField(h2_field3_, value, 2); }
  void SetHeader2Field4(const std::string& value) { SetHeaderField(h2_field4_, value, 2); }
  void SetHeader2Field5(int32_t value) { SetHeaderField(h2_field5_, value, 2); }
  void SetHeader2Field6(int32_t value) { SetHeaderField(h2_field6_, value, 2); }
  void SetHeader2Field7(bool value) { SetHeaderField(h2_field7_, value, 2); }
  void SetIntList5(int32_t value) {
    std::lock_guard<std::mutex> hold(lock_);
    record_.comm().IntList[5] = value;
  }
  bool AppendPresetInt(int32_t value) {
    std::lock_guard<std::mutex> hold(lock_);
    if (preset_ints_ >= QOS_CS_ADINFO_MAX_INT) return false;
    record_.comm().IntList[preset_ints_++] = value;
    record_.comm().IntNum = preset_ints_;
    return true;
  }
  bool AppendPresetText(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (preset_texts_ >= QOS_CS_ADINFO_MAX_STR) return false;
    record_.SetTextAt(preset_texts_++, text);
    record_.comm().StrNum = preset_texts_;
    record_.further_texts.clear();
    return true;
  }
  void SetStringBlock(const std::string& first, const std::string& second, const std::string& third) {
    std::lock_guard<std::mutex> hold(lock_);
    string_block_ = {first, second, third};
  }
  std::array<std::string, 3> StringBlock() const {
    std::lock_guard<std::mutex> hold(lock_);
    return string_block_;
  }
  common::VersionNumber Version() const {
    std::lock_guard<std::mutex> hold(lock_);
    return version_;
  }
  std::list<QosReport>* PendingList() { return &pending_; }

  // Reports still waiting for a running set-up cannot reach a sender that is stopping: they go
  // to the failed list now.
  void KeepWaitingAsFailed() {
    std::lock_guard<std::mutex> hold(lock_);
    for (const WaitingReport& waiting : waiting_) AddFailedReport(waiting.record, waiting.to_new_server, !waiting.udp);
    waiting_.clear();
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
  // Stores `value` in `field`; header 1 or 2 is then rebuilt (0: none).
  template <typename T, typename V>
  void SetHeaderField(T& field, const V& value, int header) {
    std::lock_guard<std::mutex> hold(lock_);
    field = value;
    if (header == 1) BuildHeader1();
    if (header == 2) BuildHeader2();
  }

  // REQUIRES: lock_ held (for every member below).
  void BuildHeader1() {
    record_.SetTextAt(
        0, fmt::format("{}#{}#{}#{}#{}#{}#{}#{}", h1_machine_id_, h1_field2_, h1_field3_, h1_launcher_version_,
                       h1_field5_, h1_machine_guid_, h1_launcher_info_, h1_launcher_number_));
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
    for (int32_t i = 0; i < comm.IntNum && i < QOS_CS_ADINFO_MAX_INT; ++i)
      dump << "Int" << i << "=" << comm.IntList[i] << "\n";
    for (int32_t j = 0; j < comm.StrNum; ++j) dump << "str" << j << "=" << record_.TextAt(j) << "\n";
    dump << "===qos end===\n";
    BASE_LOG_TRACE("{}", dump.str());
  }

  enum class Readiness { kReady, kWaiting, kNotReady };

  // Ready: send now. While a set-up runs, the record waits for it (kWaiting, counts as passed
  // on). Otherwise the record goes to the failed list.
  Readiness EnsureReady(bool tcp, bool to_new_server) {
    if (ready_) return Readiness::kReady;
    if (setup_running_) {
      if (waiting_.size() >= kMaxWaiting) {
        const WaitingReport& oldest = waiting_.front();
        AddFailedReport(oldest.record, oldest.to_new_server, !oldest.udp);
        waiting_.pop_front();
      }
      waiting_.push_back(WaitingReport{record_, !tcp, to_new_server});
      return Readiness::kWaiting;
    }
    BASE_LOG_ERROR("[qos]handle is invalid, cannot report qos");
    AddFailedReport(record_, to_new_server, tcp);
    return Readiness::kNotReady;
  }

  bool ReportByHttp(bool to_new_server, bool trace_dump) {
    const Readiness readiness = EnsureReady(true, to_new_server);
    if (readiness == Readiness::kNotReady) return false;
    DumpRecord(trace_dump);
    if (readiness == Readiness::kWaiting) return true;
    return SendByHttp(record_, to_new_server);
  }

  bool ReportByUdp(bool to_new_server, bool trace_dump) {
    const Readiness readiness = EnsureReady(false, to_new_server);
    if (readiness == Readiness::kNotReady) return false;
    DumpRecord(trace_dump);
    if (readiness == Readiness::kWaiting) return true;
    return SendByUdp(record_, to_new_server);
  }

  bool SendByHttp(const QosRecord& record, bool to_new_server) {
    if (http_.Report(record, to_new_server, false)) return true;
    BASE_LOG_ERROR("[qos]cannot report qos by http");
    AddFailedReport(record, to_new_server, true);
    return false;
  }

  bool SendByUdp(QosRecord& record, bool to_new_server) {
    if (brelm_send_report(to_new_server ? udp2_ : udp1_, nullptr, &record.rep) > 0) return true;
    BASE_LOG_ERROR("[qos]cannot report qos");
    AddFailedReport(record, to_new_server, false);
    return false;
  }

  // Starts a set-up of the handles when none is ready, none runs and the last failure is at
  // least kSetupRetryMs old. The settings file and the launcher's version are read on the
  // calling thread without the report lock; reserved hosts fail at once; the handles (a name
  // resolution, and for a numeric host up to three 2 s waits for its answer) are made on a
  // set-up thread of their own, which never holds the report lock while it waits.
  void BeginSetupIfDue() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (ready_ || setup_running_) return;
      if (setup_failed_ && plat::MonotonicMs() < retry_at_ms_) return;
      setup_running_ = true;
    }
    const QosServers servers = ReadQosServers(settings_path_);
    const std::string udp_host = HostText(servers.udp_server);
    const std::string second_host = HostText(servers.second_server);
    const std::string web_host = HostText(servers.web_server);
    http_.SetServerDomain(web_host, second_host);
    http_.SetSecondDomainPort(servers.http_port);
    const std::string launcher_version = ReadLauncherVersion();

    std::lock_guard<std::mutex> hold(lock_);
    h1_launcher_version_ = launcher_version;
    BuildHeader1();
    ++setup_attempts_;
    for (const std::string* host : {&udp_host, &second_host}) {
      if (IsReservedHost(*host)) {
        EndSetup(false, fmt::format("no telemetry server configured ({})", *host), udp_host, second_host);
        return;
      }
    }
    // The previous set-up thread has finished its work (it cleared setup_running_ as its last
    // step under this lock), so joining it is short.
    if (setup_thread_.joinable()) setup_thread_.join();
    try {
      setup_thread_ = std::thread([this, udp_host, second_host] { RunSetup(udp_host, second_host); });
    } catch (const std::system_error&) {
      EndSetup(false, "set-up thread cannot start", udp_host, second_host);
    }
  }

  // The set-up thread: makes both handles, then installs them (or logs the failure) and sends
  // the reports that waited.
  void RunSetup(const std::string& udp_host, const std::string& second_host) {
    char error[1024] = {};
    brelm_protohandle* first = nullptr;
    brelm_protohandle* second = nullptr;
    const int made_first =
        brelm_create_protohandle_port(&first, 0, udp_host.c_str(), kUdpPort, error, sizeof error - 1);
    const int made_second = made_first == 0 ? brelm_create_protohandle_port(&second, 0, second_host.c_str(), kUdpPort,
                                                                            error, sizeof error - 1)
                                            : -1;
    const bool ok = made_first == 0 && made_second == 0;
    if (!ok) {
      if (first != nullptr) brelm_close_protohandle(&first);
      if (second != nullptr) brelm_close_protohandle(&second);
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (ok) {
      udp1_ = first;
      udp2_ = second;
    }
    EndSetup(ok, error, udp_host, second_host);
  }

  // REQUIRES: lock_ held. Ends a set-up: logs its outcome, starts the wait before the next
  // attempt after a failure, and sends the reports that waited (or keeps them in the failed
  // list).
  void EndSetup(bool ok, const std::string& error, const std::string& udp_host, const std::string& second_host) {
    ready_ = ok;
    setup_failed_ = !ok;
    if (ok) {
      BASE_LOG_NOTICE("[qos]InitQos success, udp_domain_name:{}, tcp_domain_name:{}", udp_host, second_host);
    } else {
      BASE_LOG_ERROR("[qos]InitQos failed, {}", error);
      retry_at_ms_ = plat::MonotonicMs() + kSetupRetryMs;
    }
    for (WaitingReport& waiting : waiting_) {
      if (!ok) {
        BASE_LOG_ERROR("[qos]handle is invalid, cannot report qos");
        AddFailedReport(waiting.record, waiting.to_new_server, !waiting.udp);
      } else if (waiting.udp) {
        SendByUdp(waiting.record, waiting.to_new_server);
      } else {
        SendByHttp(waiting.record, waiting.to_new_server);
      }
    }
    waiting_.clear();
    setup_running_ = false;
  }

  // The version of the launcher's protocol library beside the host executable; "0.0.0.0" when
  // it is missing, empty when the executable's path is unknown.
  std::string ReadLauncherVersion() const {
    std::string exe;
    if (!plat::ProcessExecutablePath(static_cast<int32_t>(plat::CurrentProcessId()), &exe, 520)) {
      std::lock_guard<std::mutex> hold(lock_);
      return h1_launcher_version_;
    }
    size_t cut = exe.rfind('\\');
    if (cut == std::string::npos) cut = exe.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : exe.substr(0, cut);
    std::string path = folder + "\\mrkv\\relaydesk.dll";
    if (path.size() > 519) path.resize(519);
    common::VersionNumber version;
    common::GetFileVersion(path, version);
    return common::FormatVersion(version);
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
  // The set-up of the handles.
  struct WaitingReport {
    QosRecord record;
    bool udp = false;
    bool to_new_server = false;
  };
  bool setup_running_ = false;
  bool setup_failed_ = false;
  uint64_t retry_at_ms_ = 0;  // no new attempt before this (plat::MonotonicMs) after a failure
  uint32_t setup_attempts_ = 0;
  std::deque<WaitingReport> waiting_;  // reports made while a set-up runs
  std::thread setup_thread_;
  int32_t preset_ints_ = kPresetInts;
  int32_t preset_texts_ = kPresetTexts;
  std::list<QosReport> pending_;
  Qos_http_handler http_;
  std::array<std::string, 3> string_block_;  // set and read back; nothing else uses it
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
  impl_->KeepWaitingAsFailed();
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

void Qos::SetHeader1Field2(int32_t value) { impl_->SetHeader1Field2(value); }
void Qos::SetHeader1Field3(uint64_t value) { impl_->SetHeader1Field3(value); }
void Qos::SetHeader1Field5(uint64_t value) { impl_->SetHeader1Field5(value); }
void Qos::SetHeader2Field2(const std::string& value) { impl_->SetHeader2Field2(value); }
void Qos::SetHeader2Field3(int32_t value) { impl_->SetHeader2Field3(value); }
void Qos::SetHeader2Field4(const std::string& value) { impl_->SetHeader2Field4(value); }
void Qos::SetHeader2Field5(int32_t value) { impl_->SetHeader2Field5(value); }
void Qos::SetHeader2Field6(int32_t value) {
  if (impl_) impl_->SetHeader2Field6(value);
}
void Qos::SetHeader2Field7(bool value) { impl_->SetHeader2Field7(value); }
void Qos::SetIntList5(int32_t value) { impl_->SetIntList5(value); }
bool Qos::AppendPresetInt(int32_t value) { return impl_->AppendPresetInt(value); }
bool Qos::AppendPresetText(const std::string& text) { return impl_->AppendPresetText(text); }
void Qos::SetStringBlock(const std::string& first, const std::string& second, const std::string& third) {
  impl_->SetStringBlock(first, second, third);
}
void Qos::GetStringBlock(std::string* first, std::string* second, std::string* third) const {
  const std::array<std::string, 3> block = impl_->StringBlock();
  if (first != nullptr) *first = block[0];
  if (second != nullptr) *second = block[1];
  if (third != nullptr) *third = block[2];
}
void Qos::GetVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const {
  const common::VersionNumber version = impl_->Version();
  if (major != nullptr) *major = version.major;
  if (minor != nullptr) *minor = version.minor;
  if (build != nullptr) *build = version.build;
  if (revision != nullptr) *revision = version.revision;
}
std::list<QosReport>* Qos::PendingList() { return impl_->PendingList(); }

void Qos::CleanSeparators(std::string& text) {
  for (char& c : text) {
    if (c == ',') c = ' ';
    else if (c == '\\') c = '/';
    else if (c == '|') c = ';';
  }
}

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
