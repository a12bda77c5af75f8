// The machine's network adapters as the system lists them (stands in for the adapter-list
// call that fills a caller's buffer). The source can be replaced by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// One adapter: its name and its hardware address (up to 8 bytes, as the system reports it).
struct NetworkAdapter {
  std::string name;
  std::vector<uint8_t> address;
};

// Room one adapter takes in a caller's list buffer, so that a buffer of this size holds
// exactly one adapter.
inline constexpr uint32_t kAdapterRecordBytes = 648;

// Results of ListNetworkAdapters.
inline constexpr uint32_t kAdapterListOk = 0;
inline constexpr uint32_t kAdapterListBufferOverflow = 111;  // *buffer_bytes holds the size needed
inline constexpr uint32_t kAdapterListNoData = 232;          // the system lists no adapter
inline constexpr uint32_t kAdapterListFailed = 31;           // the system could not be asked

// Where the adapter list comes from. The default source reads the system's interfaces
// (loopback left out, as the system's adapter list leaves it out) in interface order.
class NetworkAdapterSource {
 public:
  virtual ~NetworkAdapterSource() = default;
  // The adapters in the system's order, or false when they cannot be read.
  virtual bool Adapters(std::vector<NetworkAdapter>* out) = 0;
};

// Reads the adapter list into `out` when it fits a buffer of *buffer_bytes
// (kAdapterRecordBytes per adapter): kAdapterListOk with `out` filled (never empty);
// kAdapterListBufferOverflow with *buffer_bytes set to the size needed and `out` left empty;
// kAdapterListNoData when there is no adapter; kAdapterListFailed when the list cannot be
// read. Thread-safe as long as no test replaces the source meanwhile.
uint32_t ListNetworkAdapters(std::vector<NetworkAdapter>* out, uint32_t* buffer_bytes);

// Replaces the adapter source; nullptr restores the system's. Returns the previous
// replacement (nullptr when the system's was in use). The caller keeps ownership and keeps
// the source alive while it is set.
NetworkAdapterSource* SetNetworkAdapterSourceForTesting(NetworkAdapterSource* source);

}  // namespace plat
