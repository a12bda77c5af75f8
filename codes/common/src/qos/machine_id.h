// The text that identifies this machine in every telemetry report: the hardware address of the
// first network adapter the system lists.
#pragma once

#include <string>

namespace ulbo_dvq::adapt_for_imports::qos {

// The first adapter's address bytes, each formatted "{:2x}" (lower-case hex, at least two
// characters, a space as fill, so 0x0a gives " a"), with no separator. Cached once found; the
// empty text when no adapter could be read (the next call asks the system again).
// Not thread-safe: the plugin reads it on one thread.
std::string get_machine_id();

// The same address with the bytes joined by "-" (each "-{:2x}", the leading "-" removed). Own
// cache, same rules. No caller in the plugin.
std::string get_machine_id_dashed();

// The processor serial number as six 16-bit words "{:2x}" each, when the processor reports
// the serial-number feature; else empty. Own cache. No caller in the plugin.
std::string get_processor_id();

// Forgets the cached ids (tests).
void ResetMachineIdCacheForTesting();

}  // namespace ulbo_dvq::adapt_for_imports::qos
