#include "qos/machine_guid.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "log/logger.h"
#include "platform/clock.h"
#include "platform/error_code.h"
#include "platform/file_access.h"
#include "platform/folder.h"
#include "platform/named_mapping.h"
#include "platform/process_control.h"
#include "platform/profile.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"
#include "qos/md5.h"
#include "qos/qos.h"
#include "task/task_manager.h"
#include "util/utility.h"

namespace {

namespace fs = std::filesystem;

constexpr plat::HardwareAddress kFixedAddress = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F};
// The adapter list is read into one fixed buffer of 10368 bytes: 16 records of 648.
constexpr size_t kMaxListedAdapters = 16;
constexpr int kMaxDrives = 16;
// The platform id of the NT family, the only one whose disks are asked.
constexpr uint32_t kNtPlatform = 2;

bool AllZero(const plat::HardwareAddress& a) {
  for (uint8_t b : a) {
    if (b != 0) return false;
  }
  return true;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::string Trim(std::string text) {
  text = TrimEnd(std::move(text));
  size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  return text.substr(first);
}

std::string CutAtZero(std::string text) {
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::string IdentifyText(const std::array<uint8_t, 512>& data, int first_word, int last_word) {
  std::string text;
  for (int w = first_word; w <= last_word; ++w) {
    text.push_back(static_cast<char>(data[2 * w + 1]));
    text.push_back(static_cast<char>(data[2 * w]));
  }
  return TrimEnd(CutAtZero(std::move(text)));
}

std::string HexDigest(const std::string& text) {
  std::unique_ptr<char[]> hex(MD5StringToHex(text.c_str()));
  return hex ? std::string(hex.get()) : std::string();
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string GuidHex(const uint8_t guid[16]) {
  char text[64];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, sizeof text - 2 * i, "%02x", guid[i]);
  return std::string(text, 32);
}

bool ReadSixteen(const std::string& path, uint8_t out[16]) {
  std::FILE* file = plat::OpenFileStream(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t bytes[16];
  const size_t got = std::fread(bytes, 1, 16, file);
  std::fclose(file);
  if (got != 16) return false;
  std::memcpy(out, bytes, 16);
  return true;
}

bool WriteSixteen(const std::string& path, const uint8_t id[16]) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directories(plat::FilePathFromUtf8(path).parent_path(), ec);
  std::FILE* file = plat::OpenFileStream(path.c_str(), "wb");
  if (file == nullptr) return false;
  const size_t put = std::fwrite(id, 1, 16, file);
  const bool closed = std::fclose(file) == 0;
  return put == 16 && closed;
}

// The shared section, opened on first use and kept until the process ends.
struct GuidSection {
  std::mutex lock;
  std::string name{kGuidSectionName};
  plat::NamedMapping mapping;
  SharedGuidBlock local{};  // when the section cannot be opened, this process keeps its own

  SharedGuidBlock* Block() {
    std::lock_guard<std::mutex> hold(lock);
    if (!mapping.is_open() && mapping.CreateOrOpen(name, sizeof(SharedGuidBlock)) != 0) {
      BASE_LOG_ERROR("[machine_guid]shared section {} cannot be opened, the GUID stays in this process", name);
      return &local;
    }
    return mapping.is_open() ? static_cast<SharedGuidBlock*>(mapping.view()) : &local;
  }
};

GuidSection& Section() {
  static GuidSection* section = new GuidSection();  // used by tasks until the process ends
  return *section;
}

std::atomic_ref<uint32_t> StateOf(SharedGuidBlock* block) { return std::atomic_ref<uint32_t>(block->state); }

}  // namespace

std::string MacText(const plat::HardwareAddress& address) {
  char text[13];
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, sizeof text - 2 * i, "%02x", address[i]);
  return std::string(text, 12);
}

// ---- CMacFetcher ----

bool CMacFetcher::GetMacAddress(plat::HardwareAddress& out) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  plat::HardwareAddress chosen{};
  std::vector<plat::ListedAdapter> adapters;
  if (sources.Adapters(&adapters) && adapters.size() <= kMaxListedAdapters) {
    int best_rank = 3;
    for (const auto& adapter : adapters) {
      if (AllZero(chosen)) {
        chosen = adapter.address;
        best_rank = GetAdapterRank(adapter.name);
        continue;
      }
      if (adapter.type != plat::kAdapterTypeEthernet && adapter.type != plat::kAdapterTypePpp) continue;
      const int rank = GetAdapterRank(adapter.name);
      if (rank < best_rank) {
        chosen = adapter.address;
        best_rank = rank;
      }
    }
  }
  if (AllZero(chosen)) {
    const auto netbios = sources.NetbiosAddresses();
    for (auto it = netbios.rbegin(); it != netbios.rend(); ++it) {
      if (!AllZero(*it)) {
        chosen = *it;
        break;
      }
    }
  }
  out = AllZero(chosen) ? kFixedAddress : chosen;
  return true;
}

int CMacFetcher::GetAdapterRank(const std::string& adapter_name) {
  plat::AdapterConnection connection;
  if (!plat::CurrentMachineGuidSources().Connection(adapter_name, &connection)) return 3;
  if (connection.media_subtype == 1 && connection.instance_id.rfind("PCI", 0) == 0) return 0;
  if (connection.media_subtype == 2) return 1;
  if (connection.media_subtype == 1) return 2;
  return 3;
}

bool CMacFetcher::ParseTransportAddress(std::string_view text, plat::HardwareAddress* out) {
  plat::HardwareAddress address{};
  size_t at = 0;
  for (uint8_t& byte : address) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    int value = 0;
    size_t digits = 0;
    while (digits < 2 && at < text.size() && HexValue(text[at]) >= 0) {
      value = value * 16 + HexValue(text[at]);
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
    byte = static_cast<uint8_t>(value);
  }
  *out = address;
  return true;
}

bool CMacFetcher::GetMacFromTransports(plat::HardwareAddress& out) {
  std::vector<std::string> texts;
  out = plat::HardwareAddress{};
  if (!plat::CurrentMachineGuidSources().TransportAddresses(&texts)) return false;
  for (const std::string& text : texts) {
    plat::HardwareAddress address{};
    if (ParseTransportAddress(text, &address) && !AllZero(address)) {
      out = address;
      break;
    }
  }
  return true;
}

// ---- CHddFetcher ----

DiskIdentity CHddFetcher::FromIdentifyData(const std::array<uint8_t, 512>& data) {
  DiskIdentity identity;
  identity.serial = IdentifyText(data, 10, 19);
  identity.revision = IdentifyText(data, 23, 26);
  identity.model = IdentifyText(data, 27, 46);
  return identity;
}

std::string CHddFetcher::DecodeDescriptorSerial(const std::string& raw) {
  bool pairs = !raw.empty() && raw.size() % 2 == 0;
  for (char c : raw) {
    if (c != ' ' && HexValue(c) < 0) pairs = false;
  }
  std::string text;
  if (pairs) {
    for (size_t i = 0; i < raw.size(); i += 2) {
      const int high = raw[i] == ' ' ? 0 : HexValue(raw[i]);
      const int low = raw[i + 1] == ' ' ? 0 : HexValue(raw[i + 1]);
      const char byte = static_cast<char>(high * 16 + low);
      if (byte != 0 && !std::isprint(static_cast<unsigned char>(byte))) {
        pairs = false;
        break;
      }
      text.push_back(byte);
    }
    text = CutAtZero(std::move(text));
  }
  if (!pairs) {
    text = CutAtZero(raw);
    for (char c : text) {
      if (!std::isprint(static_cast<unsigned char>(c))) {
        text.clear();
        break;
      }
    }
  }
  for (size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
  return Trim(std::move(text));
}

bool CHddFetcher::GetDiskIdentity(DiskIdentity& out) {
  if (plat::PlatformId() != kNtPlatform) return false;
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  const auto by_identify = [&](plat::IdentifyRoad road) {
    for (int drive = 0; drive < kMaxDrives; ++drive) {
      std::array<uint8_t, 512> data{};
      if (sources.IdentifyData(road, drive, &data)) {
        out = FromIdentifyData(data);
        return true;
      }
    }
    return false;
  };
  if (by_identify(plat::IdentifyRoad::kSmart) || by_identify(plat::IdentifyRoad::kScsiMiniport)) return true;
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    plat::StorageDescriptor descriptor;
    if (!sources.Descriptor(drive, &descriptor)) continue;
    DiskIdentity identity;
    identity.serial = DecodeDescriptorSerial(descriptor.serial_number);
    identity.model = Trim(CutAtZero(descriptor.product_id));
    identity.revision = Trim(CutAtZero(descriptor.product_revision));
    const auto alnum_at = [&](size_t i) {
      return i < identity.serial.size() && std::isalnum(static_cast<unsigned char>(identity.serial[i]));
    };
    if (!alnum_at(0) && !alnum_at(19)) continue;
    out = identity;
    return true;
  }
  return by_identify(plat::IdentifyRoad::kSmartShared);
}

bool CHddFetcher::GetDiskIdentityWide(DiskIdentityWide& out) {
  DiskIdentity identity;
  if (!GetDiskIdentity(identity)) return false;
  DiskIdentityWide wide;
  if (!ulbo_dvq::common::AnsiToWide(identity.serial, wide.serial) ||
      !ulbo_dvq::common::AnsiToWide(identity.model, wide.model) ||
      !ulbo_dvq::common::AnsiToWide(identity.revision, wide.revision)) {
    return false;
  }
  out = std::move(wide);
  return true;
}

std::string CHddFetcher::GetDiskEnumText() { return plat::CurrentMachineGuidSources().DiskEnumText(); }

// ---- CSeqIDGeneratorHusk ----

std::string CSeqIDGeneratorHusk::CacheFilePath() {
  const std::string roaming = plat::CurrentMachineGuidSources().RoamingAppDataFolder();
  if (roaming.empty()) return std::string();
  return plat::FilePathToUtf8(plat::FilePathFromUtf8(roaming) / kMakerFolder / kUpdaterFolder / kManagerDataFile);
}

std::string CSeqIDGeneratorHusk::IdFilePath(bool first_place) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  const std::string base = first_place ? sources.CommonAppDataFolder() : sources.RoamingAppDataFolder();
  if (base.empty()) return std::string();
  return plat::FilePathToUtf8(plat::FilePathFromUtf8(base) / kMakerFolder /
                              (first_place ? kDesktopFolder : kUpdaterFolder) / kIdFile);
}

bool CSeqIDGeneratorHusk::CheckCache(const std::string& path, const GuidDigests& digests, bool* include_brand,
                                     uint8_t out[16]) {
  const std::u16string wide_path = plat::Utf8ToUtf16(path);
  auto read = [&](const char16_t* key) {
    std::string value = plat::ReadProfileString(u"Profile", key, "", wide_path);
    if (value.size() > 32) value.resize(32);
    return value;
  };
  const std::string config1 = read(u"config1");
  const std::string config2 = read(u"config2");
  const std::string config3 = read(u"config3");
  const std::string config4 = read(u"config4");
  const int32_t config5 = plat::ReadProfileInt(u"Profile", u"config5", 0, wide_path);

  bool trusted = EqualsIgnoreCase(config4, digests.brand) &&
                 (EqualsIgnoreCase(config2, digests.mac) || EqualsIgnoreCase(config3, digests.disk));
  if (config1.size() != 32) return false;
  if (trusted) {
    // Two digits per byte, each pair read into a whole number first; a text that is not all
    // hexadecimal is not trusted.
    uint8_t guid[16];
    for (int i = 0; i < 16 && trusted; ++i) {
      const int high = HexValue(config1[2 * i]);
      const int low = HexValue(config1[2 * i + 1]);
      if (high < 0 || low < 0) {
        trusted = false;
      } else {
        guid[i] = static_cast<uint8_t>(high * 16 + low);
      }
    }
    if (trusted) std::memcpy(out, guid, 16);
  }
  const int found = int{digests.mac_found} + int{digests.disk_found} + int{digests.brand_found};
  const int stored = int{!config2.empty()} + int{!config3.empty()} + int{!config4.empty()};
  const bool result = found > stored ? false : trusted;
  if (config5 == 0 && digests.brand_found && !(!config2.empty() && !config3.empty()) && found != 3 && found >= stored) {
    *include_brand = true;
    return false;
  }
  return result;
}

bool CSeqIDGeneratorHusk::GetIDFromFile(uint8_t out[16]) {
  const std::string first = IdFilePath(true);
  const std::string second = IdFilePath(false);
  std::string path;
  if (std::FILE* file = first.empty() ? nullptr : plat::OpenFileStream(first.c_str(), "rb")) {
    std::fclose(file);
    path = first;
  } else {
    std::error_code ec;
    bool moved = false;
    const fs::path first_path = plat::FilePathFromUtf8(first);
    const fs::path second_path = plat::FilePathFromUtf8(second);
    if (!first.empty() && !second.empty() && !fs::exists(first_path, ec) && fs::exists(second_path, ec)) {
      fs::create_directories(first_path.parent_path(), ec);
      if (fs::copy_file(second_path, first_path, ec)) {
        fs::remove(second_path, ec);
        moved = true;
      }
    }
    path = moved ? first : second;
  }
  if (path.empty()) return false;
  std::error_code size_error;
  const uintmax_t size = fs::file_size(plat::FilePathFromUtf8(path), size_error);
  if (size_error || size < 16) return false;
  return ReadSixteen(path, out);
}

bool CSeqIDGeneratorHusk::GenerateID(uint8_t out[16]) {
  ulbo_dvq::common::Guid guid;
  if (!ulbo_dvq::common::CreateGuid(guid)) return false;
  static_assert(sizeof guid == 16);
  std::memcpy(out, &guid, 16);
  return true;
}

bool CSeqIDGeneratorHusk::SetIDToFile(const uint8_t id[16]) {
  return WriteSixteen(IdFilePath(true), id) || WriteSixteen(IdFilePath(false), id);
}

bool CSeqIDGeneratorHusk::GetSequenceIDImp(uint8_t out[16]) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  plat::HardwareAddress address{};
  GuidDigests digests;
  digests.mac_found = CMacFetcher().GetMacAddress(address);
  DiskIdentity disk;
  digests.disk_found = CHddFetcher().GetDiskIdentity(disk);
  const std::string brand = sources.ProcessorBrand();
  digests.brand_found = !brand.empty();
  const std::string mac_text = MacText(address);
  const std::string disk_text = disk.serial + disk.model + disk.revision;
  if (digests.mac_found) digests.mac = HexDigest(mac_text);
  if (digests.disk_found) digests.disk = HexDigest(disk_text);
  if (digests.brand_found) digests.brand = HexDigest(brand);

  // Open the cache file: 80 an existing one, 0 a new one, 3 a folder failed, 1631 otherwise.
  uint32_t status = 1631;
  const std::string path = CacheFilePath();
  if (!path.empty()) {
    const uint32_t folder =
        plat::CreateFolderTree(plat::Utf8ToUtf16(plat::FilePathToUtf8(plat::FilePathFromUtf8(path).parent_path())));
    if (folder != 0 && folder != plat::kErrorAlreadyExists && folder != plat::kErrorAccessDenied) {
      status = 3;
    } else if (std::FILE* existing = plat::OpenFileStream(path.c_str(), "r+b")) {
      std::fclose(existing);
      status = 80;
    } else if (errno == ENOENT) {
      if (std::FILE* created = plat::OpenFileStream(path.c_str(), "w+b")) {
        std::fclose(created);
        status = 0;
      }
    }
  }
  const bool file_open = status == 0 || status == 80;

  bool include_brand = false;
  if (status == 80 && CheckCache(path, digests, &include_brand, out)) {
    BASE_LOG_TRACE("[machine_guid][CSeqIDGeneratorHusk::GetSequenceIDImp]GetCacheGuid success, return");
    return true;
  }

  bool done = false;
  if (digests.mac_found) {
    std::string source = mac_text;
    if (digests.disk_found) source += disk_text;
    if (include_brand) source += brand;
    MD5 md5;
    md5.Update(source.data(), source.size());
    md5.Final();
    std::memcpy(out, md5.digest(), 16);
    BASE_LOG_TRACE(
        "[machine_guid][CSeqIDGeneratorHusk::GetSequenceIDImp]Get MAC success, Get GUID from MAC & PhysicsDrive");
    done = true;
  } else if (GetIDFromFile(out)) {
    BASE_LOG_ERROR("[machine_guid][CSeqIDGeneratorHusk::GetSequenceIDImp]Get MAC failed, GetIDFromFile...");
    done = true;
  } else if (GenerateID(out)) {
    BASE_LOG_ERROR(
        "[machine_guid][CSeqIDGeneratorHusk::GetSequenceIDImp]GetIDFromFile failed, GenerateID and SetIDToFile");
    SetIDToFile(out);
    done = true;
  }
  if (done && file_open) {
    const std::string content = "[Profile]\r\nconfig1=" + GuidHex(out) + "\r\nconfig2=" + digests.mac +
                                "\r\nconfig3=" + digests.disk + "\r\nconfig4=" + digests.brand + "\r\nconfig5=1\r\n";
    if (std::FILE* file = plat::OpenFileStream(path.c_str(), "wb")) {
      std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
    }
  }
  return done;
}

bool CSeqIDGeneratorHusk::GetSequenceIDWithoutCache(uint8_t out[16], std::string& mac_text, std::string& disk_text) {
  plat::HardwareAddress address{};
  const bool mac_found = CMacFetcher().GetMacAddress(address);
  DiskIdentity disk;
  CHddFetcher().GetDiskIdentity(disk);
  if (mac_found) {
    mac_text = MacText(address);
    disk_text = disk.serial + disk.model + disk.revision;
    const std::string source = mac_text + disk_text;
    MD5 md5;
    md5.Update(source.data(), source.size());
    md5.Final();
    std::memcpy(out, md5.digest(), 16);
    return true;
  }
  if (GetIDFromFile(out)) return true;
  if (GenerateID(out)) {
    SetIDToFile(out);
    return true;
  }
  return false;
}

bool CSeqIDGeneratorHusk::GetSequenceID(uint8_t out[16]) {
  SharedGuidBlock* block = Section().Block();
  std::atomic_ref<uint32_t> state = StateOf(block);
  uint32_t expected = kGuidStateNone;
  if (state.compare_exchange_strong(expected, kGuidStateComputing)) {
    GetSequenceIDImp(block->guid);
    std::memcpy(out, block->guid, 16);
    state.exchange(kGuidStateDone);
    return true;
  }
  // Another process computes it. When it does not finish within the limit it may have died
  // with the state at 255; this process then computes the GUID and publishes it.
  const uint64_t start = plat::MonotonicMs();
  while (state.load() == kGuidStateComputing) {
    if (plat::MonotonicMs() - start >= wait_limit_ms_) {
      BASE_LOG_ERROR(
          "[machine_guid][CSeqIDGeneratorHusk::GetSequenceID]wait for the other process timed out, compute here");
      uint8_t guid[16] = {};
      GetSequenceIDImp(guid);
      std::memcpy(out, guid, 16);
      // Published only when the state still reads 255; a late finisher wrote the same inputs'
      // GUID anyway.
      std::memcpy(block->guid, guid, 16);
      expected = kGuidStateComputing;
      state.compare_exchange_strong(expected, kGuidStateDone);
      return true;
    }
    std::this_thread::yield();
  }
  std::memcpy(out, block->guid, 16);
  return true;
}

// ---- free functions ----

int32_t get_hx_report_guid(uint8_t* buffer, int32_t size) {
  if (buffer == nullptr || size < 16) return 0;
  uint8_t guid[16];
  CSeqIDGeneratorHusk().GetSequenceID(guid);
  std::memcpy(buffer, guid, 16);
  return 1;
}

std::string GetMachineGuidText() {
  uint8_t guid[16];
  if (get_hx_report_guid(guid, 16) == 0) {
    BASE_LOG_ERROR("get_hx_report_guid failed");
    return "ff";
  }
  return GuidHex(guid);
}

void InitMachineGuidAsync() {
  Async_task_mgr::PostTask(
      [] { ulbo_dvq::adapt_for_imports::qos::Qos::Instance().SetMachineGuid(GetMachineGuidText()); }, 0);
}

void SetGuidSectionNameForTesting(std::string_view name) {
  GuidSection& section = Section();
  std::lock_guard<std::mutex> hold(section.lock);
  section.mapping.Close();
  section.name = std::string(name);
  section.local = SharedGuidBlock{};
}

SharedGuidBlock* GuidSectionForTesting() { return Section().Block(); }
