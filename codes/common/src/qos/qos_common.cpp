#include "qos/qos_common.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "json/json_text.h"
#include "log/logger.h"
#include "platform/clock.h"
#include "platform/pal_support.h"

namespace ulbo_dvq::adapt_for_imports::qos {
namespace {

constexpr std::string_view kBodyPrefix = "brelm=";

// The local time as "%Y%m%d-%H%M%S"; empty when the time cannot be converted.
std::string LocalTimeStamp() {
  plat::CalendarTime t{};
  if (!plat::LocalCalendar(plat::WallClockSeconds(), &t)) return std::string();
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.year + 1900, t.month + 1, t.day, t.hour, t.minute, t.second);
}

// The member `name` of `value` when `value` is an object; null otherwise (jsoncpp would throw
// for a subscript of a scalar or an array).
const Json::Value& Member(const Json::Value& value, const char* name) {
  static const Json::Value kNull;
  if (!value.isObject()) return kNull;
  const Json::Value* found = value.find(name, name + std::char_traits<char>::length(name));
  return found ? *found : kNull;
}

int32_t IntOf(const Json::Value& value) {
  if (value.isInt()) return value.asInt();
  return 0;
}

}  // namespace

void BuildReportData(const QosRecord& record, std::string* out, bool time_stamp) {
  if (out == nullptr) return;
  const QOSAppendDescComm& comm = record.comm();
  Json::Value ints(Json::arrayValue);
  const int32_t int_count = std::clamp(comm.IntNum, 0, QOS_CS_ADINFO_MAX_INT);
  for (int32_t i = 0; i < int_count; ++i) ints.append(comm.IntList[i]);

  std::string first = record.TextAt(0);
  if (time_stamp) {
    first += "#";
    first += LocalTimeStamp();
  }
  Json::Value texts(Json::arrayValue);
  texts.append(first);
  for (int32_t j = 1; j < comm.StrNum; ++j) texts.append(record.TextAt(j));

  Json::Value block(Json::objectValue);
  block["IntList"] = std::move(ints);
  block["StrList"] = std::move(texts);
  block["IntNum"] = comm.IntNum;
  block["StrNum"] = comm.StrNum;

  Json::Value element(Json::objectValue);
  element["AppendDesc"]["Comm"] = std::move(block);
  element["QosID"] = record.rep.QosList[0].QosID;
  element["QosVal"] = 0;
  element["AppendDescFlag"] = 2;

  Json::Value rep(Json::objectValue);
  rep["BusinessID"] = 1;
  rep["QosNum"] = 1;
  rep["Flag"] = 1;
  rep["QosList"].append(std::move(element));

  Json::Value document(Json::objectValue);
  document["Head"]["Cmd"] = 5;
  document["Body"]["QOSRep"] = std::move(rep);

  out->assign(kBodyPrefix);
  base::json::AppendTo(*out, document);
}

bool ParseReportData(const std::string& text, QosRecord& record) {
  if (text.empty()) {
    BASE_LOG_ERROR("[Qos_common] Json string is empty");
    return false;
  }
  std::string_view body = text;
  if (body.substr(0, kBodyPrefix.size()) == kBodyPrefix) body.remove_prefix(kBodyPrefix.size());
  Json::Value document;
  if (!base::json::Parse(body, document)) {
    BASE_LOG_ERROR("[Qos_common] Parse report data failed.");
    return false;
  }
  const Json::Value& list = Member(Member(Member(document, "Body"), "QOSRep"), "QosList");
  if (!list.isArray() || list.empty()) {
    BASE_LOG_ERROR("[Qos_common] Parse report data failed.");
    return false;
  }
  const Json::Value& element = list[list.size() - 1];
  const Json::Value& comm = Member(Member(element, "AppendDesc"), "Comm");
  const Json::Value& ints = Member(comm, "IntList");
  const Json::Value& texts = Member(comm, "StrList");
  const int32_t int_available = ints.isArray() ? static_cast<int32_t>(std::min<Json::ArrayIndex>(ints.size(), 30)) : 0;
  const int32_t text_available =
      texts.isArray() ? static_cast<int32_t>(std::min<Json::ArrayIndex>(texts.size(), kMaxParsedTexts)) : 0;
  const int32_t int_count = std::clamp(IntOf(Member(comm, "IntNum")), 0, int_available);
  const int32_t text_count = std::clamp(IntOf(Member(comm, "StrNum")), 0, text_available);

  record.rep.QosList[0].QosID = IntOf(Member(element, "QosID"));
  QOSAppendDescComm& block = record.comm();
  block.IntNum = int_count;
  block.StrNum = text_count;
  for (int32_t i = 0; i < int_count; ++i) block.IntList[i] = IntOf(ints[static_cast<Json::ArrayIndex>(i)]);
  for (int32_t j = 0; j < text_count; ++j) {
    const Json::Value& item = texts[static_cast<Json::ArrayIndex>(j)];
    record.SetTextAt(j, item.isString() ? std::string_view(item.asString()) : std::string_view());
  }
  if (record.further_texts.size() > static_cast<size_t>(std::max(0, text_count - QOS_CS_ADINFO_MAX_STR))) {
    record.further_texts.resize(static_cast<size_t>(std::max(0, text_count - QOS_CS_ADINFO_MAX_STR)));
  }
  return true;
}

void DropCounter::Dropped() {
  ++total_;
  if (total_ == 1) {
    BASE_LOG_ERROR("{} full ({} records), dropping the oldest", what_, bound_);
    logged_ = total_;
  } else if (total_ - logged_ >= kLogEvery) {
    Flush();
  }
}

void DropCounter::Flush() {
  if (total_ == logged_) return;
  BASE_LOG_ERROR("{}: {} oldest records dropped so far", what_, total_);
  logged_ = total_;
}

Qos_Failed_Handler::Qos_Failed_Handler() = default;
Qos_Failed_Handler::~Qos_Failed_Handler() = default;

void Qos_Failed_Handler::Add(const QosRecord& record, bool to_new_server, bool tcp) {
  Json::Value entry(Json::objectValue);
  std::string text;
  BuildReportData(record, &text, true);
  entry["data_string"] = std::move(text);
  entry["report_to_new_server"] = to_new_server;
  const QOSAppendDescComm& comm = record.comm();
  std::string key = fmt::format("{}{}{}", tcp ? "tcp_" : "udp_", comm.IntList[2], comm.IntList[3]);

  std::lock_guard<std::mutex> hold(lock_);
  if (!list_.isMember(key)) {
    if (order_.size() >= kMaxEntries) {
      list_.removeMember(order_.front());
      order_.pop_front();
      dropped_.Dropped();
    }
    order_.push_back(key);
  }
  list_[key] = std::move(entry);
}

std::vector<FailedReportEntry> Qos_Failed_Handler::Entries() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<FailedReportEntry> out;
  out.reserve(order_.size());
  for (const std::string& key : order_) {
    const Json::Value& entry = list_[key];
    out.push_back({key, entry["data_string"].asString(), entry["report_to_new_server"].asBool()});
  }
  return out;
}

size_t Qos_Failed_Handler::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return order_.size();
}

uint64_t Qos_Failed_Handler::DroppedCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return dropped_.total();
}

void Qos_Failed_Handler::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  list_ = Json::Value();
  order_.clear();
}

Qos_Failed_Handler& FailedReportList() {
  static Qos_Failed_Handler list;
  return list;
}

void AddFailedReport(const QosRecord& record, bool to_new_server, bool tcp) {
  FailedReportList().Add(record, to_new_server, tcp);
}

}  // namespace ulbo_dvq::adapt_for_imports::qos
