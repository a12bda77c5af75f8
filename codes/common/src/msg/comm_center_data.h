// The packet exchanged with remote applications of the message centre:
//   {"cmd":<message name>,"data":<body text>,"type":<1|2|3>} followed by a newline.
// type 1: registration request, 2: accepted and ignored, 3: broadcast.
#pragma once

#include "msg/field_binding.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

struct comm_center_data {
  static constexpr int32_t kRegister = 1;
  static constexpr int32_t kIgnored = 2;
  static constexpr int32_t kBroadcast = 3;

  int32_t type = 0;  // "type"
  std::string cmd;   // "cmd"
  std::string data;  // "data"

  static std::span<const json_field<comm_center_data>> json_fields();

  // Reads the fields from exactly the bytes of `text`; a text that does not parse, or is not
  // an object, leaves every field unchanged. Returns 0.
  int FromJson(std::string_view text);
  int FromJsonValue(const Json::Value& value) { return ReadJsonFields(*this, value); }
  std::string ToJson() const { return ToJsonText(*this); }
  int ToJsonValue(Json::Value& value) const { return WriteJsonFields(*this, value); }
};

}  // namespace base
