// The adapter list from GetAdaptersInfo.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "platform/win/adapter_list.h"

#include <algorithm>

namespace plat::win {

bool ReadAdapterList(std::vector<SystemAdapter>* out) {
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
    if (it->Type == MIB_IF_TYPE_LOOPBACK) continue;
    SystemAdapter adapter;
    adapter.name = it->AdapterName;
    adapter.type = it->Type;
    const size_t length = std::min<size_t>(it->AddressLength, sizeof it->Address);
    adapter.address.assign(it->Address, it->Address + length);
    out->push_back(std::move(adapter));
  }
  return true;
}

}  // namespace plat::win
