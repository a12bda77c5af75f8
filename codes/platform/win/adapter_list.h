// The system's list of network adapters as the Windows sources read it (the
// adapter list and the machine GUID's sources). No system type here.
// THREADS: may be called from any thread; each call reads the list anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::win {

struct SystemAdapter {
  std::string name;              // the adapter's name (its GUID text)
  uint32_t type = 0;             // the system's adapter type number
  std::vector<uint8_t> address;  // the hardware address, as long as the system reports it
};

// The adapters in the system's order, without loopback adapters. False when
// the list cannot be read; true and none when the system has no adapter.
bool ReadAdapterList(std::vector<SystemAdapter>* out);

}  // namespace plat::win
