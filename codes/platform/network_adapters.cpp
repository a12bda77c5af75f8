#include "platform/network_adapters.h"

#include <algorithm>
#include <atomic>

#include "platform/system_parts.h"

namespace plat {
namespace {

std::atomic<NetworkAdapterSource*> g_replacement{nullptr};

}  // namespace

uint32_t ListNetworkAdapters(std::vector<NetworkAdapter>* out, uint32_t* buffer_bytes) {
  out->clear();
  NetworkAdapterSource* source = g_replacement.load();
  if (source == nullptr) source = &system_parts::NetworkAdapters();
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
