#include "qos/qos.h"

#include <fmt/format.h>

namespace ulbo_dvq::adapt_for_imports::qos {

Qos& Qos::Instance() {
  static Qos instance;
  return instance;
}

bool Qos::Report(const QosReport& report, int32_t mode) {
  std::lock_guard<std::mutex> hold(lock_);
  if (mode == 2) return true;
  if (mode == 3) {
    pending_.push_back(report);
    return true;
  }
  if (report.channel == 1 || report.channel == 2) failed_.push_back(report);
  return true;
}

bool Qos::WaitForStop(uint32_t /*timeout_ms*/) { return true; }

void Qos::SetQosID(int32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  common_.qos_id = id;
}

void Qos::SetVersion(uint16_t major, uint16_t minor, uint16_t build, uint16_t revision) {
  std::lock_guard<std::mutex> hold(lock_);
  common_.version[0] = major;
  common_.version[1] = minor;
  common_.version[2] = build;
  common_.version[3] = revision;
  common_.version_text = fmt::format("{}.{}.{}.{}", major, minor, build, revision);
}

void Qos::SetMachineId(const std::string& machine_id) {
  std::lock_guard<std::mutex> hold(lock_);
  common_.machine_id = machine_id;
}

void Qos::SetSessionId(const std::string& session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  common_.session_id = session_id;
}

void Qos::SetUid(const std::string& uid) {
  std::lock_guard<std::mutex> hold(lock_);
  common_.uid = uid;
}

QosCommonFields Qos::CommonFields() const {
  std::lock_guard<std::mutex> hold(lock_);
  return common_;
}

std::vector<QosReport> Qos::FailedReports() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failed_;
}

std::vector<QosReport> Qos::PendingReports() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_;
}

void Qos::ClearForTesting() {
  std::lock_guard<std::mutex> hold(lock_);
  failed_.clear();
  pending_.clear();
}

}  // namespace ulbo_dvq::adapt_for_imports::qos
