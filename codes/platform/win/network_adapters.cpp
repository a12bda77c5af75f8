// The adapter list on Windows: GetAdaptersInfo, in the system's order. The
// system's list holds no loopback adapter.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "platform/network_adapters.h"

#include <algorithm>
#include <atomic>

namespace plat {
namespace {

class SystemAdapters : public NetworkAdapterSource {
 public:
  bool Adapters(std::vector<NetworkAdapter>* out) override {
    out->clear();
    ULONG bytes = 16 * sizeof(IP_ADAPTER_INFO);
    std::vector<uint8_t> buffer;
    DWORD result = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the two calls; a few rounds settle it.
    for (int round = 0; round < 4 && result == ERROR_BUFFER_OVERFLOW; ++round) {
      buffer.resize(bytes);
      result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &bytes);
    }
    if (result == ERROR_NO_DATA) return true;
    if (result != ERROR_SUCCESS) return false;
    for (auto* it = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); it != nullptr; it = it->Next) {
      if (it->Type == MIB_IF_TYPE_LOOPBACK || it->AddressLength == 0) continue;
      NetworkAdapter adapter;
      adapter.name = it->AdapterName;
      const size_t length = std::min<size_t>(it->AddressLength, sizeof it->Address);
      adapter.address.assign(it->Address, it->Address + length);
      out->push_back(std::move(adapter));
    }
    return true;
  }
};

SystemAdapters g_system_adapters;
std::atomic<NetworkAdapterSource*> g_replacement{nullptr};

}  // namespace

uint32_t ListNetworkAdapters(std::vector<NetworkAdapter>* out, uint32_t* buffer_bytes) {
  out->clear();
  NetworkAdapterSource* source = g_replacement.load();
  if (source == nullptr) source = &g_system_adapters;
  std::vector<NetworkAdapter> adapters;
  if (!source->Adapters(&adapters)) return kAdapterListFailed;
  if (adapters.empty()) return kAdapterListNoData;
  const uint64_t needed = static_cast<uint64_t>(adapters.size()) * kAdapterRecordBytes;
  if (needed > *buffer_bytes) {
    *buffer_bytes = static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX));
    return kAdapterListBufferOverflow;
  }
  *out = std::move(adapters);
  return kAdapterListOk;
}

NetworkAdapterSource* SetNetworkAdapterSourceForTesting(NetworkAdapterSource* source) {
  return g_replacement.exchange(source);
}

}  // namespace plat
