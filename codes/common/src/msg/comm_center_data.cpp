#include "msg/comm_center_data.h"

namespace base {

std::span<const json_field<comm_center_data>> comm_center_data::json_fields() {
  static constexpr json_field<comm_center_data> kFields[] = {
      bind_json_field<&comm_center_data::type>("type"),
      bind_json_field<&comm_center_data::cmd>("cmd"),
      bind_json_field<&comm_center_data::data>("data"),
  };
  return kFields;
}

int comm_center_data::FromJson(std::string_view text) {
  Json::Value root;
  if (json::Parse(text, root)) FromJsonValue(root);
  return 0;
}

}  // namespace base
