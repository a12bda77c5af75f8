// New GUIDs: the one maker of GUIDs for everything above the layer (session ids, team ids,
// the machine GUID's stand-in id).
#pragma once

#include <cstdint>

namespace plat {

// A GUID in the system's layout: Data1 to Data3 are numbers (their text forms print them as
// such), Data4 is eight bytes in order.
struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};

// A new GUID: the system's GUID maker on Windows (CoCreateGuid, which needs no COM start-up on
// the calling thread); a random version-4 GUID from the cryptographic random source elsewhere.
// Thread-safe. False, with `out` unchanged, when none can be made.
bool CreateGuid(Guid* out);

}  // namespace plat
