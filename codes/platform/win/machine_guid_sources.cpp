#include "platform/machine_guid_sources.h"

#include "platform/processor_info.h"
#include "platform/system_parts.h"
#include "platform/win/wide_names.h"

// After <windows.h>, which they need.
#include <iphlpapi.h>
#include <nb30.h>
#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace plat {
namespace {

// The system's own copy of a module (never one beside the program), loaded
// once for the program's lifetime.
HMODULE SystemModule(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, n) + L"\\" + name;
  return LoadLibraryW(path.c_str());
}

template <typename Proc>
Proc SystemProc(const wchar_t* module, const char* name) {
  HMODULE handle = SystemModule(module);
  return handle == nullptr ? nullptr : reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

using GetAdaptersInfoProc = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
using NetbiosProc = UCHAR(WINAPI*)(PNCB);
using GetFolderPathProc = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

std::string CutAtZero(const char* text, size_t size) {
  const void* nul = std::memchr(text, 0, size);
  return std::string(text, nul != nullptr ? static_cast<const char*>(nul) - text : size);
}

HANDLE OpenDrive(int drive, DWORD access, DWORD share) {
  const std::wstring name = L"\\\\.\\PhysicalDrive" + std::to_wstring(drive);
  return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// IDENTIFY data through SMART on a drive opened for reading and writing.
bool SmartIdentify(int drive, std::array<uint8_t, 512>* out) {
  HANDLE device = OpenDrive(drive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (device == INVALID_HANDLE_VALUE) return false;
  GETVERSIONINPARAMS version{};
  DWORD returned = 0;
  bool ok = DeviceIoControl(device, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned, nullptr) &&
            version.bIDEDeviceMap != 0;
  if (ok) {
    SENDCMDINPARAMS in{};
    in.cBufferSize = 512;
    in.irDriveRegs.bSectorCountReg = 1;
    in.irDriveRegs.bSectorNumberReg = 1;
    in.irDriveRegs.bDriveHeadReg = static_cast<BYTE>(0xA0 | ((drive & 1) << 4));
    in.irDriveRegs.bCommandReg = (version.bIDEDeviceMap >> drive) & 0x10 ? 0xA1 : 0xEC;
    in.bDriveNumber = static_cast<BYTE>(drive);
    alignas(SENDCMDOUTPARAMS) uint8_t answer[sizeof(SENDCMDOUTPARAMS) + 512] = {};
    ok = DeviceIoControl(device, SMART_RCV_DRIVE_DATA, &in, sizeof in - 1, answer, sizeof answer, &returned,
                         nullptr) != 0;
    const auto* result = reinterpret_cast<const SENDCMDOUTPARAMS*>(answer);
    ok = ok && result->cBufferSize >= 47;
    if (ok) std::memcpy(out->data(), result->bBuffer, 512);
  }
  CloseHandle(device);
  return ok;
}

// IDENTIFY data through SMART with every register but the command 0, on a
// drive shared for deleting too; the road for drives that refuse the first.
bool SmartIdentifyShared(int drive, std::array<uint8_t, 512>* out) {
  HANDLE device = OpenDrive(drive, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (device == INVALID_HANDLE_VALUE) return false;
  GETVERSIONINPARAMS version{};
  DWORD returned = 0;
  bool ok = DeviceIoControl(device, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned, nullptr) != 0;
  if (ok) {
    SENDCMDINPARAMS in{};
    in.irDriveRegs.bCommandReg = 0xEC;
    alignas(SENDCMDOUTPARAMS) uint8_t answer[545] = {};
    static_assert(sizeof answer >= sizeof(SENDCMDOUTPARAMS) - 1 + 512);
    ok = DeviceIoControl(device, SMART_RCV_DRIVE_DATA, &in, sizeof in, answer, sizeof answer, &returned, nullptr) != 0;
    const auto* result = reinterpret_cast<const SENDCMDOUTPARAMS*>(answer);
    ok = ok && result->cBufferSize > 46;
    if (ok) std::memcpy(out->data(), result->bBuffer, 512);
  }
  CloseHandle(device);
  return ok;
}

class SystemSources final : public MachineGuidSources {
 public:
  bool Adapters(std::vector<ListedAdapter>* out) override {
    out->clear();
    static const GetAdaptersInfoProc get_adapters = SystemProc<GetAdaptersInfoProc>(L"iphlpapi.dll", "GetAdaptersInfo");
    if (get_adapters == nullptr) return false;
    // One call into a fixed buffer: a longer list is not read.
    constexpr ULONG kBufferSize = 10368;
    std::vector<uint8_t> buffer(kBufferSize);
    ULONG size = kBufferSize;
    auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (get_adapters(first, &size) != ERROR_SUCCESS) return false;
    for (const IP_ADAPTER_INFO* it = first; it != nullptr; it = it->Next) {
      if (it->Type == MIB_IF_TYPE_LOOPBACK) continue;
      ListedAdapter adapter;
      adapter.name = CutAtZero(it->AdapterName, sizeof it->AdapterName);
      adapter.type = it->Type;
      std::memcpy(adapter.address.data(), it->Address, std::min<size_t>(it->AddressLength, 6));
      out->push_back(std::move(adapter));
    }
    return true;
  }

  bool Connection(const std::string& adapter_name, AdapterConnection* out) override {
    if (adapter_name.empty()) return false;
    const std::wstring key = L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
                             win::WideName(adapter_name) + L"\\Connection";
    HKEY connection = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &connection) != ERROR_SUCCESS) return false;
    DWORD subtype = 0;
    DWORD size = sizeof subtype;
    DWORD type = 0;
    bool ok = RegQueryValueExW(connection, L"MediaSubType", nullptr, &type, reinterpret_cast<BYTE*>(&subtype),
                               &size) == ERROR_SUCCESS &&
              type == REG_DWORD;
    wchar_t instance[260] = {};
    size = sizeof instance - sizeof(wchar_t);
    ok = ok && RegQueryValueExW(connection, L"PnpInstanceID", nullptr, &type, reinterpret_cast<BYTE*>(instance),
                                &size) == ERROR_SUCCESS &&
         (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(connection);
    if (!ok) return false;
    out->media_subtype = subtype;
    out->instance_id = win::NarrowName(instance);
    return true;
  }

  std::vector<HardwareAddress> NetbiosAddresses() override {
    std::vector<HardwareAddress> addresses;
    static const NetbiosProc netbios = SystemProc<NetbiosProc>(L"netapi32.dll", "Netbios");
    if (netbios == nullptr) return addresses;
    LANA_ENUM lanas{};
    NCB ncb{};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof lanas;
    if (netbios(&ncb) != NRC_GOODRET) return addresses;
    for (UCHAR i = 0; i < lanas.length && i < MAX_LANA; ++i) {
      NCB reset{};
      reset.ncb_command = NCBRESET;
      reset.ncb_lana_num = lanas.lana[i];
      netbios(&reset);
      uint8_t status[600] = {};
      NCB ask{};
      ask.ncb_command = NCBASTAT;
      ask.ncb_lana_num = lanas.lana[i];
      std::memset(ask.ncb_callname, ' ', NCBNAMSZ);
      ask.ncb_callname[0] = '*';
      ask.ncb_buffer = status;
      ask.ncb_length = sizeof status;
      HardwareAddress address{};
      if (netbios(&ask) == NRC_GOODRET) std::memcpy(address.data(), status, 6);
      addresses.push_back(address);
    }
    return addresses;
  }

  bool IdentifyData(int drive, std::array<uint8_t, 512>* out) override {
    if (drive < 0 || drive > 15 || out == nullptr) return false;
    // The SCSI miniport road of older drivers is not taken: the storage
    // descriptor follows when neither SMART road answers.
    return SmartIdentify(drive, out) || SmartIdentifyShared(drive, out);
  }

  bool Descriptor(int drive, StorageDescriptor* out) override {
    if (drive < 0 || drive > 15 || out == nullptr) return false;
    HANDLE device = OpenDrive(drive, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (device == INVALID_HANDLE_VALUE) return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(STORAGE_DEVICE_DESCRIPTOR) uint8_t answer[2048] = {};
    DWORD returned = 0;
    const bool ok = DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer, sizeof answer,
                                    &returned, nullptr) != 0;
    CloseHandle(device);
    if (!ok || returned < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return false;
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(answer);
    const auto text_at = [&](DWORD offset) {
      if (offset == 0 || offset >= returned) return std::string();
      return CutAtZero(reinterpret_cast<const char*>(answer) + offset, returned - offset);
    };
    out->product_id = text_at(descriptor->ProductIdOffset);
    out->product_revision = text_at(descriptor->ProductRevisionOffset);
    out->serial_number = text_at(descriptor->SerialNumberOffset);
    return true;
  }

  std::string ProcessorBrand() override { return ProcessorBrandText(); }

  std::string RoamingAppDataFolder() override { return Folder(CSIDL_APPDATA); }
  std::string CommonAppDataFolder() override { return Folder(CSIDL_COMMON_APPDATA); }

 private:
  static std::string Folder(int which) {
    static const GetFolderPathProc get_folder = SystemProc<GetFolderPathProc>(L"shell32.dll", "SHGetFolderPathW");
    if (get_folder == nullptr) return std::string();
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(get_folder(nullptr, which | CSIDL_FLAG_CREATE, nullptr, 0, path))) return std::string();
    return win::NarrowName(path);
  }
};

}  // namespace

MachineGuidSources& system_parts::MachineGuid() {
  static SystemSources system;
  return system;
}

}  // namespace plat
