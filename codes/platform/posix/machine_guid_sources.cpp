#include "platform/machine_guid_sources.h"
#include "platform/processor_info.h"
#include "platform/system_parts.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace plat {

namespace {

namespace fs = std::filesystem;

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

bool IsWireless(const std::string& name) {
  std::error_code ec;
  return fs::exists(fs::path("/sys/class/net") / name / "wireless", ec);
}

// The block devices that stand for physical drives, in name order.
std::vector<std::string> PhysicalDrives() {
  std::vector<std::string> drives;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    const bool disk =
        name.rfind("sd", 0) == 0 || name.rfind("hd", 0) == 0 || name.rfind("vd", 0) == 0 || name.rfind("nvme", 0) == 0;
    if (disk) drives.push_back(name);
  }
  std::sort(drives.begin(), drives.end());
  return drives;
}

class SystemSources final : public MachineGuidSources {
 public:
  bool Adapters(std::vector<ListedAdapter>* out) override {
    out->clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
      if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
      if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
      const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
      ListedAdapter adapter;
      adapter.name = it->ifa_name;
      std::memcpy(adapter.address.data(), link->sll_addr, std::min<size_t>(link->sll_halen, 6));
      if (link->sll_hatype == ARPHRD_ETHER) {
        adapter.type = IsWireless(adapter.name) ? kAdapterTypeWireless : kAdapterTypeEthernet;
      } else if (link->sll_hatype == ARPHRD_PPP) {
        adapter.type = kAdapterTypePpp;
      }
      out->push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return true;
  }

  bool Connection(const std::string& adapter_name, AdapterConnection* out) override {
    if (adapter_name.empty() || adapter_name.find('/') != std::string::npos) return false;
    const fs::path node = fs::path("/sys/class/net") / adapter_name;
    std::error_code ec;
    if (!fs::exists(node, ec)) return false;
    const std::string type = ReadSmallFile(node / "type");
    out->media_subtype = IsWireless(adapter_name) ? 2 : (type == "1" ? 1 : 0);
    out->instance_id.clear();
    const fs::path device = fs::canonical(node / "device", ec);
    if (!ec) {
      const std::string where = device.string();
      const std::string bus = where.find("/usb") != std::string::npos   ? "USB\\"
                              : where.find("/pci") != std::string::npos ? "PCI\\"
                                                                        : "ROOT\\";
      out->instance_id = bus + device.filename().string();
    }
    return true;
  }

  // NetBIOS and the workstation's transports are Windows networking: none here.
  std::vector<HardwareAddress> NetbiosAddresses() override { return {}; }
  bool TransportAddresses(std::vector<std::string>* out) override {
    out->clear();
    return false;
  }

  // Reading IDENTIFY data means opening the disk device itself; the descriptor texts from
  // sysfs stand in for it here.
  bool IdentifyData(IdentifyRoad, int, std::array<uint8_t, 512>*) override { return false; }

  bool Descriptor(int drive, StorageDescriptor* out) override {
    const auto drives = PhysicalDrives();
    if (drive < 0 || static_cast<size_t>(drive) >= drives.size()) return false;
    const fs::path device = fs::path("/sys/block") / drives[static_cast<size_t>(drive)] / "device";
    out->product_id = ReadSmallFile(device / "model");
    out->product_revision = ReadSmallFile(device / "rev");
    if (out->product_revision.empty()) out->product_revision = ReadSmallFile(device / "firmware_rev");
    std::string serial = ReadSmallFile(device / "serial");
    if (serial.empty()) {
      const std::string page = ReadSmallFile(device / "vpd_pg80");
      if (page.size() > 4) serial = page.substr(4);
    }
    // The descriptor holds the serial's bytes swapped in pairs; sysfs holds them in order.
    for (size_t i = 0; i + 1 < serial.size(); i += 2) std::swap(serial[i], serial[i + 1]);
    out->serial_number = serial;
    return !out->product_id.empty() || !out->serial_number.empty();
  }

  // The registry's disk enumeration has no counterpart here.
  std::string DiskEnumText() override { return std::string(); }

  std::string ProcessorBrand() override { return ProcessorBrandText(); }

  std::string RoamingAppDataFolder() override {
    fs::path folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
      folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      folder = fs::path(home) / ".config";
    } else {
      return std::string();
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder.string();
  }

  std::string CommonAppDataFolder() override { return "/var/lib"; }
};

}  // namespace

MachineGuidSources& system_parts::MachineGuid() {
  static SystemSources system;
  return system;
}

}  // namespace plat
