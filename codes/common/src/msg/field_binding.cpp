#include "msg/field_binding.h"

namespace base {

uint16_t RequestSeqNum(const Json::Value& root) {
  if (!root.isObject()) return 0;
  const char kKey[] = "seq_num_";
  const Json::Value* member = root.find(kKey, kKey + sizeof kKey - 1);
  if (member == nullptr || !member->isNumeric() || member->isBool()) return 0;
  if (member->isUInt64() && !member->isInt64()) {
    return static_cast<uint16_t>(member->asUInt64());
  }
  return static_cast<uint16_t>(static_cast<uint32_t>(JsonNumberAsInt64(*member)));
}

}  // namespace base
