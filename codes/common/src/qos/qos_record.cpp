#include "qos/qos_record.h"

#include <algorithm>
#include <cstring>

namespace ulbo_dvq::adapt_for_imports::qos {

void CopyToSlot(std::string_view text, char* slot) {
  std::memset(slot, 0, kQosTextSlotBytes);
  std::memcpy(slot, text.data(), std::min(text.size(), kQosTextSlotBytes));
  slot[kQosTextSlotBytes - 1] = 0;
}

QosRecord::QosRecord() { std::memset(&rep, 0, sizeof rep); }

std::string QosRecord::TextAt(int32_t index) const {
  const char* slot = nullptr;
  if (index >= 0 && index < QOS_CS_ADINFO_MAX_STR) {
    slot = comm().StrList[index];
  } else if (index >= QOS_CS_ADINFO_MAX_STR &&
             static_cast<size_t>(index - QOS_CS_ADINFO_MAX_STR) < further_texts.size()) {
    slot = further_texts[static_cast<size_t>(index - QOS_CS_ADINFO_MAX_STR)].data();
  }
  if (slot == nullptr) return std::string();
  return std::string(slot, strnlen(slot, kQosTextSlotBytes));
}

void QosRecord::SetTextAt(int32_t index, std::string_view text) {
  if (index < 0) return;
  if (index < QOS_CS_ADINFO_MAX_STR) {
    CopyToSlot(text, comm().StrList[index]);
    return;
  }
  const size_t further = static_cast<size_t>(index - QOS_CS_ADINFO_MAX_STR);
  if (further_texts.size() <= further) further_texts.resize(further + 1);
  CopyToSlot(text, further_texts[further].data());
}

}  // namespace ulbo_dvq::adapt_for_imports::qos
