// The common base of every message record exchanged between native code and the web page.
// Records are held by std::shared_ptr<msg_base> and handed through the message centre
// (msg/comm_center.h). A concrete record derives from base::json_record<Record>
// (msg/field_binding.h), which implements the four conversions over the record's field table.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

namespace base {

class msg_base {
 public:
  explicit msg_base(std::string name) : name_(std::move(name)) {}
  virtual ~msg_base() = default;

  msg_base(const msg_base&) = default;
  msg_base& operator=(const msg_base&) = default;

  // Reads the record's fields from `value` (see field_binding.h for the rules). Returns 0.
  virtual int FromJsonValue(const Json::Value& value) = 0;
  // Parses `text` (NUL-terminated; null or unparsable leaves every field unchanged), then
  // FromJsonValue. Returns 0 whether or not the text parsed; never throws.
  virtual int FromJson(const char* text) = 0;
  // The record's own fields as compact JSON text with a newline at the end (json/json_text.h):
  // "null\n" for a record without fields. seq_num_, name_ and post_ are never part of it.
  virtual std::string ToJson() const = 0;
  // Writes the record's fields into `value` (members created as needed). Returns 0.
  virtual int ToJsonValue(Json::Value& value) const = 0;

  // 0 means none yet; the message centre stamps one when posting, a request handler copies
  // it from the request's "seq_num_" member.
  uint16_t seq_num_ = 0;
  // The message name, which every record sets to its own class name.
  std::string name_;
  // false: delivered at once by the centre; true: time-sliced delivery.
  bool post_ = false;
};

using msg_ptr = std::shared_ptr<msg_base>;

}  // namespace base
