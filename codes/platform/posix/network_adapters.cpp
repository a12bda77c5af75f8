#include "platform/network_adapters.h"
#include "platform/system_parts.h"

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

}  // namespace

NetworkAdapterSource& system_parts::NetworkAdapters() {
  static SystemAdapters system;
  return system;
}

}  // namespace plat
