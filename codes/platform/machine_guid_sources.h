// What the machine GUID is derived from: the network adapters (and NetBIOS and the
// workstation's transports), the disks, the processor's brand text, and the folders for its
// files. The system's sources on POSIX answer none for what only Windows has (NetBIOS, the
// transports, IDENTIFY data, the registry's disk enumeration). Tests replace the whole
// source, so they never read a real adapter list or disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Adapter types as the system's adapter list numbers them.
inline constexpr uint32_t kAdapterTypeOther = 1;
inline constexpr uint32_t kAdapterTypeEthernet = 6;
inline constexpr uint32_t kAdapterTypePpp = 23;
inline constexpr uint32_t kAdapterTypeWireless = 71;

using HardwareAddress = std::array<uint8_t, 6>;

// One adapter of the list: its name, type and first six address bytes (zero-filled when the
// system reports fewer).
struct ListedAdapter {
  std::string name;
  uint32_t type = kAdapterTypeOther;
  HardwareAddress address{};
};

// An adapter's connection record: media subtype 1 wired, 2 wireless (others unknown), and the
// device instance text ("PCI\..." for a device on the PCI bus).
struct AdapterConnection {
  uint32_t media_subtype = 0;
  std::string instance_id;
};

// A disk's storage descriptor texts, as the storage query returns them: the serial text is the
// raw one (it may be hexadecimal pairs, and its bytes come swapped in pairs).
struct StorageDescriptor {
  std::string product_id;
  std::string product_revision;
  std::string serial_number;
};

// The roads to a disk's IDENTIFY data, each with its own acceptance:
enum class IdentifyRoad {
  // SMART on the physical drive opened for reading and writing: asked only when the SMART
  // version's IDE device map is not 0, ATAPI IDENTIFY (0xA1) when the map marks the drive as
  // ATAPI, else IDENTIFY DEVICE (0xEC); accepted when the answer's buffer size is at least 47.
  kSmart,
  // IDENTIFY DEVICE through the SCSI port's miniport ("\\.\Scsi<n>:"), asked of targets 0
  // and 1; an answer whose first model word (27) is not 0 is accepted, a later one replacing
  // an earlier one.
  kScsiMiniport,
  // SMART on the physical drive shared for deletion too: the SMART version must answer, then
  // IDENTIFY DEVICE with every other field 0; accepted when the answer's buffer size is above 46.
  kSmartShared,
};

class MachineGuidSources {
 public:
  virtual ~MachineGuidSources() = default;
  // The adapter list in the system's order (loopback left out). False when it cannot be read.
  virtual bool Adapters(std::vector<ListedAdapter>* out) = 0;
  // The connection record of the adapter of that name. False when it cannot be read.
  virtual bool Connection(const std::string& adapter_name, AdapterConnection* out) = 0;
  // The status addresses of the NetBIOS adapters, in adapter-number order.
  virtual std::vector<HardwareAddress> NetbiosAddresses() = 0;
  // The workstation's transports' address texts (as the transport list gives them, e.g.
  // "001A2B3C4D5E"), in the list's order. False when the list cannot be read.
  virtual bool TransportAddresses(std::vector<std::string>* out) = 0;
  // The 512 bytes of ATA IDENTIFY data of drive `drive` (0..15) by one road (below): a
  // physical drive for the SMART roads, a SCSI port for the miniport road. False when the
  // device does not answer it as the road requires.
  virtual bool IdentifyData(IdentifyRoad road, int drive, std::array<uint8_t, 512>* out) = 0;
  // The storage descriptor of physical drive `drive` (0..15). False when there is none.
  virtual bool Descriptor(int drive, StorageDescriptor* out) = 0;
  // The disk class's enumeration text: the value "0" of the disk service's "Enum" key in the
  // registry (at most 1024 bytes, UTF-8). Empty when there is none.
  virtual std::string DiskEnumText() = 0;
  // The processor's 48-byte brand text up to its first zero byte (empty when unknown).
  virtual std::string ProcessorBrand() = 0;
  // The user's roaming application-data folder and the machine's common one (UTF-8, native
  // form), created when missing. Empty when unknown.
  virtual std::string RoamingAppDataFolder() = 0;
  virtual std::string CommonAppDataFolder() = 0;
};

// The sources in use: the system's unless a test replaced them.
MachineGuidSources& CurrentMachineGuidSources();
// Replaces the sources; nullptr restores the system's. Returns the previous replacement. The
// caller keeps ownership and keeps the object alive while it is set.
MachineGuidSources* SetMachineGuidSourcesForTesting(MachineGuidSources* sources);

}  // namespace plat
