// The telemetry object's wire record (the host form of QOSRep) together with the texts that do
// not fit its ten text slots. Copies of it travel to the HTTP sender's queue and to the
// failed-report list, so the texts behind the tenth slot travel with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry_client/qos_records.h"

namespace ulbo_dvq::adapt_for_imports::qos {

// Bytes of one text slot.
inline constexpr size_t kQosTextSlotBytes = QOS_CS_ADINFO_STR_LEN;
using QosTextSlot = std::array<char, kQosTextSlotBytes>;

// The slot rule: zero-fills the slot, copies min(length, 128) bytes, then sets byte 127 to 0,
// so a slot keeps at most the first 127 bytes of a text.
void CopyToSlot(std::string_view text, char* slot);

struct QosRecord {
  QosRecord();  // zero-filled

  QOSRep rep;
  // Text slots 10, 11, ... of the Comm block of list element 0, in order.
  std::vector<QosTextSlot> further_texts;

  // The Comm block of list element 0.
  QOSAppendDescComm& comm() { return rep.QosList[0].AppendDesc.Comm; }
  const QOSAppendDescComm& comm() const { return rep.QosList[0].AppendDesc.Comm; }

  // Text slot `index` (0-9 in the record, 10 and above among the further texts) read up to
  // its zero byte; the empty text for a slot that does not exist.
  std::string TextAt(int32_t index) const;
  // Puts `text` into slot `index` by the slot rule, adding further text slots up to it when
  // needed. A negative index does nothing.
  void SetTextAt(int32_t index, std::string_view text);
};

}  // namespace ulbo_dvq::adapt_for_imports::qos
