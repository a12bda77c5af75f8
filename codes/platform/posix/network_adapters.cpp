#include "platform/network_adapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

namespace plat {
namespace {

class SystemAdapters : public NetworkAdapterSource {
 public:
  bool Adapters(std::vector<NetworkAdapter>* out) override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    struct Found {
      int index;
      NetworkAdapter adapter;
    };
    std::vector<Found> found;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
      if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
      if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
      const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
      if (link->sll_halen == 0) continue;  // no hardware address (tunnels)
      Found f;
      f.index = link->sll_ifindex;
      f.adapter.name = it->ifa_name ? it->ifa_name : "";
      const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
      f.adapter.address.assign(link->sll_addr, link->sll_addr + length);
      found.push_back(std::move(f));
    }
    freeifaddrs(list);
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.index < b.index; });
    out->clear();
    for (Found& f : found) out->push_back(std::move(f.adapter));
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
