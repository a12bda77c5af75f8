// The adapter list on Windows: GetAdaptersInfo, in the system's order. The
// system's list holds no loopback adapter.
#include "platform/network_adapters.h"
#include "platform/system_parts.h"
#include "platform/win/adapter_list.h"

namespace plat {
namespace {

class SystemAdapters : public NetworkAdapterSource {
 public:
  bool Adapters(std::vector<NetworkAdapter>* out) override {
    out->clear();
    std::vector<win::SystemAdapter> listed;
    if (!win::ReadAdapterList(&listed)) return false;
    for (win::SystemAdapter& it : listed) {
      if (it.address.empty()) continue;
      NetworkAdapter adapter;
      adapter.name = std::move(it.name);
      adapter.address = std::move(it.address);
      out->push_back(std::move(adapter));
    }
    return true;
  }
};

}  // namespace

NetworkAdapterSource& system_parts::NetworkAdapters() {
  static SystemAdapters system;
  return system;
}

}  // namespace plat
