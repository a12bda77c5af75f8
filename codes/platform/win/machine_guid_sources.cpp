// The machine GUID's sources on Windows: the adapter list (GetAdaptersInfo),
// each adapter's connection record in the network class key of the registry,
// NetBIOS adapter status and the workstation's transports (netapi32, loaded at
// run time), the disks' IDENTIFY data (SMART and the SCSI miniport through
// DeviceIoControl) and storage descriptors, the disk class's enumeration in the
// registry, the processor's brand text and the shell's application-data folders.
#include <windows.h>
#include <lm.h>
#include <nb30.h>
#include <shlobj.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include "platform/machine_guid_sources.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/processor_info.h"
#include "platform/system_parts.h"
#include "platform/win/adapter_list.h"
#include "platform/win/wide_names.h"

namespace plat {

namespace {

// An open handle that closes itself.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE OpenPhysicalDrive(int drive, DWORD access, DWORD share) {
  const std::wstring name = L"\\\\.\\PhysicalDrive" + std::to_wstring(drive);
  return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The text at `offset` in a storage descriptor of `size` bytes; empty for
// offset 0 (no such text) or one outside the record.
std::string DescriptorText(const std::vector<uint8_t>& record, DWORD size, DWORD offset) {
  if (offset == 0 || offset >= size) return std::string();
  const char* start = reinterpret_cast<const char*>(record.data()) + offset;
  return std::string(start, strnlen(start, size - offset));
}

// netapi32, loaded when first asked for, so the module imports no DLL beyond
// those every system has loaded anyway.
HMODULE Netapi() {
  static const HMODULE netapi = LoadLibraryW(L"netapi32.dll");
  return netapi;
}

template <typename Function>
Function NetapiCall(const char* name) {
  const HMODULE netapi = Netapi();
  return netapi == nullptr ? nullptr
                           : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(netapi, name)));
}

using NetbiosFunction = UCHAR(WINAPI*)(PNCB);
using TransportEnumFunction = NET_API_STATUS(WINAPI*)(LPWSTR server, DWORD level, LPBYTE* buffer, DWORD max_length,
                                                      LPDWORD read, LPDWORD total, LPDWORD resume);
using BufferFreeFunction = NET_API_STATUS(WINAPI*)(LPVOID buffer);

// The miniport's IDENTIFY request (ntddscsi.h does not name it).
constexpr ULONG kMiniportIdentify = (0x1Bu << 16) + 0x0501;  // FILE_DEVICE_SCSI, function 0x501
// What a SMART answer carries ahead of its data: the buffer size and the driver status.
constexpr size_t kSmartAnswerHead = offsetof(SENDCMDOUTPARAMS, bBuffer);

// Sends SMART_RCV_DRIVE_DATA with `in` and copies the answer's data (at most 512 bytes) to
// out. The answer's buffer size (0 when nothing came back).
DWORD SmartReceive(HANDLE disk, const SENDCMDINPARAMS& in, size_t answer_size, std::array<uint8_t, 512>* out) {
  std::vector<uint8_t> answer(std::max(answer_size, kSmartAnswerHead + out->size()));
  DWORD returned = 0;
  SENDCMDINPARAMS request = in;
  if (!DeviceIoControl(disk, SMART_RCV_DRIVE_DATA, &request, sizeof request - 1, answer.data(),
                       static_cast<DWORD>(answer_size), &returned, nullptr) ||
      returned < kSmartAnswerHead) {
    return 0;
  }
  const auto* params = reinterpret_cast<const SENDCMDOUTPARAMS*>(answer.data());
  out->fill(0);
  std::memcpy(out->data(), answer.data() + kSmartAnswerHead,
              std::min<size_t>(out->size(), returned - kSmartAnswerHead));
  return params->cBufferSize;
}

bool SmartVersion(HANDLE disk, GETVERSIONINPARAMS* version) {
  DWORD returned = 0;
  *version = GETVERSIONINPARAMS{};
  return DeviceIoControl(disk, SMART_GET_VERSION, nullptr, 0, version, sizeof *version, &returned, nullptr) != 0;
}

// SMART on a drive opened for reading and writing, as its device map says.
bool IdentifyBySmart(int drive, std::array<uint8_t, 512>* out) {
  // SMART's receive-data request needs read and write access to the disk
  // (administrators only on most systems).
  ScopedHandle disk(OpenPhysicalDrive(drive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!disk.valid()) return false;
  GETVERSIONINPARAMS version;
  if (!SmartVersion(disk.get(), &version) || version.bIDEDeviceMap == 0) return false;
  SENDCMDINPARAMS in{};
  in.cBufferSize = IDENTIFY_BUFFER_SIZE;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bDriveHeadReg = static_cast<BYTE>(0xA0 | ((drive & 1) << 4));
  in.irDriveRegs.bCommandReg = (version.bIDEDeviceMap & (0x10u << drive)) != 0 ? ATAPI_ID_CMD : ID_CMD;
  in.bDriveNumber = static_cast<BYTE>(drive);
  return SmartReceive(disk.get(), in, kSmartAnswerHead + IDENTIFY_BUFFER_SIZE, out) >= 47;
}

// SMART on a drive shared for deletion too, with a plain IDENTIFY DEVICE.
bool IdentifyBySharedSmart(int drive, std::array<uint8_t, 512>* out) {
  ScopedHandle disk(
      OpenPhysicalDrive(drive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  if (!disk.valid()) return false;
  GETVERSIONINPARAMS version;
  if (!SmartVersion(disk.get(), &version)) return false;
  SENDCMDINPARAMS in{};
  in.irDriveRegs.bCommandReg = ID_CMD;
  return SmartReceive(disk.get(), in, 545, out) > 46;
}

// IDENTIFY DEVICE through the SCSI port's miniport, for targets 0 and 1.
bool IdentifyByMiniport(int port, std::array<uint8_t, 512>* out) {
  const std::wstring name = L"\\\\.\\Scsi" + std::to_wstring(port) + L":";
  ScopedHandle scsi(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!scsi.valid()) return false;
  constexpr ULONG kAnswerLength = kSmartAnswerHead + IDENTIFY_BUFFER_SIZE + 1;  // 529
  bool found = false;
  for (BYTE target = 0; target < 2; ++target) {
    std::vector<uint8_t> buffer(sizeof(SRB_IO_CONTROL) + kAnswerLength);
    auto* control = reinterpret_cast<SRB_IO_CONTROL*>(buffer.data());
    control->HeaderLength = sizeof(SRB_IO_CONTROL);
    std::memcpy(control->Signature, "SCSIDISK", 8);
    control->Timeout = 10000;
    control->ControlCode = kMiniportIdentify;
    control->Length = kAnswerLength;
    SENDCMDINPARAMS in{};
    in.irDriveRegs.bCommandReg = ID_CMD;
    in.bDriveNumber = target;
    std::memcpy(buffer.data() + sizeof(SRB_IO_CONTROL), &in, sizeof in - 1);
    DWORD returned = 0;
    if (!DeviceIoControl(scsi.get(), IOCTL_SCSI_MINIPORT, buffer.data(),
                         static_cast<DWORD>(sizeof(SRB_IO_CONTROL) + sizeof in - 1), buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
      continue;
    }
    const size_t data_at = sizeof(SRB_IO_CONTROL) + kSmartAnswerHead;
    if (returned < data_at + 2 * 28) continue;  // not even the first model word
    std::array<uint8_t, 512> data{};
    std::memcpy(data.data(), buffer.data() + data_at, std::min<size_t>(data.size(), returned - data_at));
    if (data[2 * 27] == 0 && data[2 * 27 + 1] == 0) continue;
    *out = data;
    found = true;
  }
  return found;
}

// The text value `name` of an open registry key, at most `max_chars` UTF-16 characters, as
// UTF-8; empty when it is missing, longer, or not of a text type (REG_SZ, and REG_EXPAND_SZ,
// unexpanded, when `expandable`).
template <size_t max_chars>
std::string RegistryText(HKEY key, const wchar_t* name, bool expandable) {
  wchar_t text[max_chars + 1] = {};  // and a terminator the registry may leave out
  DWORD size = max_chars * sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      !(type == REG_SZ || (expandable && type == REG_EXPAND_SZ))) {
    return std::string();
  }
  text[size / sizeof(wchar_t)] = L'\0';
  return win::NarrowName(text);
}

std::string ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::string();
  }
  return win::NarrowName(path);
}

class SystemSources final : public MachineGuidSources {
 public:
  bool Adapters(std::vector<ListedAdapter>* out) override {
    out->clear();
    std::vector<win::SystemAdapter> listed;
    if (!win::ReadAdapterList(&listed)) return false;
    for (const win::SystemAdapter& it : listed) {
      ListedAdapter adapter;
      adapter.name = it.name;
      adapter.type = it.type;
      std::copy_n(it.address.begin(), std::min(it.address.size(), adapter.address.size()), adapter.address.begin());
      out->push_back(std::move(adapter));
    }
    return true;
  }

  bool Connection(const std::string& adapter_name, AdapterConnection* out) override {
    if (adapter_name.empty() || adapter_name.find('\\') != std::string::npos) return false;
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
                             win::WideName(adapter_name) + L"\\Connection";
    HKEY connection = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &connection) != ERROR_SUCCESS) return false;
    DWORD subtype = 0;
    DWORD size = sizeof subtype;
    DWORD type = 0;
    out->media_subtype = RegQueryValueExW(connection, L"MediaSubType", nullptr, &type,
                                          reinterpret_cast<BYTE*>(&subtype), &size) == ERROR_SUCCESS &&
                                 type == REG_DWORD
                             ? subtype
                             : 0;
    out->instance_id = RegistryText<511>(connection, L"PnpInstanceID", false);
    RegCloseKey(connection);
    return true;
  }

  std::vector<HardwareAddress> NetbiosAddresses() override {
    std::vector<HardwareAddress> addresses;
    static const NetbiosFunction netbios = NetapiCall<NetbiosFunction>("Netbios");
    if (netbios == nullptr) return addresses;
    LANA_ENUM lanas{};
    NCB ncb{};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof lanas;
    if (netbios(&ncb) != NRC_GOODRET) return addresses;
    struct {
      ADAPTER_STATUS status;
      NAME_BUFFER names[30];
    } answer;
    for (UCHAR i = 0; i < lanas.length && i < MAX_LANA; ++i) {
      ncb = NCB{};
      ncb.ncb_command = NCBRESET;
      ncb.ncb_lana_num = lanas.lana[i];
      if (netbios(&ncb) != NRC_GOODRET) continue;
      ncb = NCB{};
      ncb.ncb_command = NCBASTAT;
      ncb.ncb_lana_num = lanas.lana[i];
      std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
      ncb.ncb_callname[0] = '*';
      std::memset(&answer, 0, sizeof answer);
      ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&answer);
      ncb.ncb_length = sizeof answer;
      if (netbios(&ncb) != NRC_GOODRET) continue;
      HardwareAddress address{};
      std::memcpy(address.data(), answer.status.adapter_address, address.size());
      addresses.push_back(address);
    }
    return addresses;
  }

  bool TransportAddresses(std::vector<std::string>* out) override {
    out->clear();
    static const TransportEnumFunction enumerate = NetapiCall<TransportEnumFunction>("NetWkstaTransportEnum");
    static const BufferFreeFunction release = NetapiCall<BufferFreeFunction>("NetApiBufferFree");
    if (enumerate == nullptr || release == nullptr) return false;
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0, resume = 0;
    const NET_API_STATUS status = enumerate(nullptr, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume);
    const bool listed = status == NERR_Success;
    if (listed && buffer != nullptr) {
      const auto* transports = reinterpret_cast<const WKSTA_TRANSPORT_INFO_0*>(buffer);
      for (DWORD i = 0; i < read; ++i) {
        const wchar_t* address = transports[i].wkti0_transport_address;
        out->push_back(address == nullptr ? std::string() : win::NarrowName(address));
      }
    }
    if (buffer != nullptr) release(buffer);
    return listed;
  }

  bool IdentifyData(IdentifyRoad road, int drive, std::array<uint8_t, 512>* out) override {
    if (drive < 0 || drive > 15) return false;
    switch (road) {
      case IdentifyRoad::kSmart: return IdentifyBySmart(drive, out);
      case IdentifyRoad::kScsiMiniport: return IdentifyByMiniport(drive, out);
      case IdentifyRoad::kSmartShared: return IdentifyBySharedSmart(drive, out);
    }
    return false;
  }

  bool Descriptor(int drive, StorageDescriptor* out) override {
    if (drive < 0 || drive > 15) return false;
    // The storage query needs no access right to the disk itself.
    ScopedHandle disk(OpenPhysicalDrive(drive, 0, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!disk.valid()) return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<uint8_t> record(2048);
    DWORD returned = 0;
    if (!DeviceIoControl(disk.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, record.data(),
                         static_cast<DWORD>(record.size()), &returned, nullptr) ||
        returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
      return false;
    }
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(record.data());
    const DWORD size = std::min<DWORD>(returned, std::min<DWORD>(descriptor->Size, static_cast<DWORD>(record.size())));
    out->product_id = DescriptorText(record, size, descriptor->ProductIdOffset);
    out->product_revision = DescriptorText(record, size, descriptor->ProductRevisionOffset);
    out->serial_number = DescriptorText(record, size, descriptor->SerialNumberOffset);
    return !out->product_id.empty() || !out->serial_number.empty();
  }

  std::string DiskEnumText() override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return std::string();
    }
    std::string text = RegistryText<512>(key, L"0", true);  // 1024 bytes
    RegCloseKey(key);
    return text;
  }

  std::string ProcessorBrand() override { return ProcessorBrandText(); }

  std::string RoamingAppDataFolder() override { return ShellFolder(CSIDL_APPDATA); }
  std::string CommonAppDataFolder() override { return ShellFolder(CSIDL_COMMON_APPDATA); }
};

}  // namespace

MachineGuidSources& system_parts::MachineGuid() {
  static SystemSources system;
  return system;
}

}  // namespace plat
