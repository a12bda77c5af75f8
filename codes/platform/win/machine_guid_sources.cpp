// The machine GUID's sources on Windows: the adapter list (GetAdaptersInfo),
// each adapter's connection record in the network class key of the registry,
// NetBIOS adapter status, the disks' IDENTIFY data and storage descriptors
// (DeviceIoControl on \\.\PhysicalDriveN), the processor's brand text and the
// shell's application-data folders.
#include <windows.h>
#include <nb30.h>
#include <shlobj.h>
#include <winioctl.h>

#include "platform/machine_guid_sources.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/processor_info.h"
#include "platform/system_parts.h"
#include "platform/text_encoding.h"
#include "platform/win/adapter_list.h"

namespace plat {

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string Utf8(const wchar_t* text) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text)));
}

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

HANDLE OpenPhysicalDrive(int drive, DWORD access) {
  const std::wstring name = L"\\\\.\\PhysicalDrive" + std::to_wstring(drive);
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The text at `offset` in a storage descriptor of `size` bytes; empty for
// offset 0 (no such text) or one outside the record.
std::string DescriptorText(const std::vector<uint8_t>& record, DWORD size, DWORD offset) {
  if (offset == 0 || offset >= size) return std::string();
  const char* start = reinterpret_cast<const char*>(record.data()) + offset;
  return std::string(start, strnlen(start, size - offset));
}

using NetbiosFunction = UCHAR(WINAPI*)(PNCB);

// Netbios from netapi32, loaded when first asked for, so the module imports
// no DLL beyond those every system has loaded anyway.
NetbiosFunction NetbiosCall() {
  static const NetbiosFunction function = [] {
    HMODULE netapi = LoadLibraryW(L"netapi32.dll");
    return netapi == nullptr
               ? nullptr
               : reinterpret_cast<NetbiosFunction>(reinterpret_cast<void*>(GetProcAddress(netapi, "Netbios")));
  }();
  return function;
}

std::string ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return std::string();
  }
  return Utf8(path);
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
                             Wide(adapter_name) + L"\\Connection";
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
    out->instance_id.clear();
    wchar_t instance[512] = {};
    size = sizeof instance - sizeof(wchar_t);  // room for the terminator RegQueryValueExW may leave out
    if (RegQueryValueExW(connection, L"PnpInstanceID", nullptr, &type, reinterpret_cast<BYTE*>(instance), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      instance[size / sizeof(wchar_t)] = L'\0';
      out->instance_id = Utf8(instance);
    }
    RegCloseKey(connection);
    return true;
  }

  std::vector<HardwareAddress> NetbiosAddresses() override {
    std::vector<HardwareAddress> addresses;
    const NetbiosFunction netbios = NetbiosCall();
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

  bool IdentifyData(int drive, std::array<uint8_t, 512>* out) override {
    if (drive < 0 || drive > 15) return false;
    // SMART's receive-data request needs read and write access to the disk
    // (administrators only on most systems).
    ScopedHandle disk(OpenPhysicalDrive(drive, GENERIC_READ | GENERIC_WRITE));
    if (!disk.valid()) return false;
    SENDCMDINPARAMS in{};
    in.cBufferSize = IDENTIFY_BUFFER_SIZE;
    in.irDriveRegs.bSectorCountReg = 1;
    in.irDriveRegs.bSectorNumberReg = 1;
    in.irDriveRegs.bDriveHeadReg = static_cast<BYTE>(0xA0 | ((drive & 1) << 4));
    in.irDriveRegs.bCommandReg = ID_CMD;
    in.bDriveNumber = static_cast<BYTE>(drive);
    std::vector<uint8_t> answer(sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE);
    DWORD returned = 0;
    if (!DeviceIoControl(disk.get(), SMART_RCV_DRIVE_DATA, &in, sizeof in - 1, answer.data(),
                         static_cast<DWORD>(answer.size()), &returned, nullptr)) {
      return false;
    }
    const auto* params = reinterpret_cast<const SENDCMDOUTPARAMS*>(answer.data());
    const size_t data_offset = offsetof(SENDCMDOUTPARAMS, bBuffer);
    if (returned < data_offset + out->size() || params->DriverStatus.bDriverError != 0) return false;
    std::memcpy(out->data(), answer.data() + data_offset, out->size());
    return true;
  }

  bool Descriptor(int drive, StorageDescriptor* out) override {
    if (drive < 0 || drive > 15) return false;
    // The storage query needs no access right to the disk itself.
    ScopedHandle disk(OpenPhysicalDrive(drive, 0));
    if (!disk.valid()) return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::vector<uint8_t> record(1024);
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
