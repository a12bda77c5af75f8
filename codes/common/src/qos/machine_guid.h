// The machine GUID: 16 bytes that stay the same for a machine over all processes, runs and
// products of the maker, the MD5 of the network adapter's address, the disk's identity and,
// in one case, the processor's brand text.
//
// The first process that asks computes it; the result is kept in a shared section that every
// process of this user sees (state 0 not computed, 255 being computed, 1 done), and cached in
// an INI file ("[Profile]" config1..config5) that other products of the maker share.
//
// Where the inputs come from is plat::MachineGuidSources (tests replace it).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine_guid_sources.h"

// Names shared with the maker's other products.
inline constexpr std::string_view kMakerFolder = "Halvick";
inline constexpr std::string_view kUpdaterFolder = "HalvickUpdater";
inline constexpr std::string_view kDesktopFolder = "HalvickDesktop";
inline constexpr std::string_view kManagerDataFile = "manager_data.ini";
inline constexpr std::string_view kIdFile = "machine.id";

// The shared section's name and its layout.
inline constexpr std::string_view kGuidSectionName = ".HXGuid";
struct SharedGuidBlock {
  uint8_t guid[16];
  uint32_t state;  // 0 not computed, 255 being computed, 1 done; changed atomically only
};
static_assert(sizeof(SharedGuidBlock) == 20);
inline constexpr uint32_t kGuidStateNone = 0;
inline constexpr uint32_t kGuidStateComputing = 255;
inline constexpr uint32_t kGuidStateDone = 1;

// How long a process waits for another that is computing the GUID before it computes the GUID
// itself (the other may have died in the middle).
inline constexpr uint32_t kGuidWaitLimitMs = 10000;

// The adapter address, from the adapter list, else NetBIOS, else a fixed address.
class CMacFetcher {
 public:
  virtual ~CMacFetcher() = default;
  // The address (never fails: 1A 2B 3C 4D 5E 6F stands in when nothing else gives one).
  bool GetMacAddress(plat::HardwareAddress& out);
  // 0 a wired PCI adapter, 1 wireless, 2 other wired, 3 anything else or unreadable.
  int GetAdapterRank(const std::string& adapter_name);
  // The address of the workstation's transports: the first transport whose address text reads
  // as a non-zero address. True whenever the transport list could be read (`out` is then
  // all zero when no transport gave one); nothing uses this road to the address yet.
  bool GetMacFromTransports(plat::HardwareAddress& out);
  // A transport's address text as six hexadecimal numbers of one or two digits each (blanks
  // before each number are passed over); false unless all six are there.
  static bool ParseTransportAddress(std::string_view text, plat::HardwareAddress* out);
};

// A disk's identity texts.
struct DiskIdentity {
  std::string serial;
  std::string model;
  std::string revision;
};

// The same texts in UTF-16, converted from the system's ANSI code page.
struct DiskIdentityWide {
  std::u16string serial;
  std::u16string model;
  std::u16string revision;
};

// The disk's identity, on the NT platform only, by four methods in turn, each asking drives 0
// to 15 and stopping at the first that gives one: IDENTIFY data through SMART, through the SCSI
// miniport, the storage descriptor, then IDENTIFY data through SMART shared for deletion.
class CHddFetcher {
 public:
  virtual ~CHddFetcher() = default;
  bool GetDiskIdentity(DiskIdentity& out);
  // GetDiskIdentity's texts converted to UTF-16; false when there is no identity or a text
  // does not convert. Nothing uses it yet.
  bool GetDiskIdentityWide(DiskIdentityWide& out);
  // The disk class's enumeration text from the registry (empty when there is none). Nothing
  // uses it yet.
  std::string GetDiskEnumText();
  // Serial (words 10-19), revision (words 23-26) and model (words 27-46), each word high byte
  // first, cut at a zero byte, trailing blanks removed.
  static DiskIdentity FromIdentifyData(const std::array<uint8_t, 512>& data);
  // The descriptor's serial text: hexadecimal pairs decoded when the whole text is made of
  // them (a blank counts as '0') and every decoded non-zero byte is printable, else the text
  // itself (emptied by an unprintable character); then its bytes swapped in pairs and blanks
  // trimmed at both ends.
  static std::string DecodeDescriptorSerial(const std::string& raw);
};

// Which inputs were found, and the lower-case hexadecimal MD5 of each (empty when missing).
struct GuidDigests {
  bool mac_found = false, disk_found = false, brand_found = false;
  std::string mac, disk, brand;
};

class CSeqIDGeneratorHusk {
 public:
  explicit CSeqIDGeneratorHusk(uint32_t wait_limit_ms = kGuidWaitLimitMs) : wait_limit_ms_(wait_limit_ms) {}
  virtual ~CSeqIDGeneratorHusk() = default;

  // The shared protocol: the first caller computes the GUID into the shared section; later
  // callers copy it, waiting (yielding) while another computes it, for at most the wait
  // limit, after which they compute it themselves and publish it. Always true.
  bool GetSequenceID(uint8_t out[16]);
  // One computation: the cached GUID when the cache file is trusted, else the MD5 of the
  // inputs (or, without an address, the id file or a new random GUID), written back to the
  // cache file. False only when all of that failed.
  bool GetSequenceIDImp(uint8_t out[16]);
  // A computation without the cache file: the MD5 of the address text and the disk text,
  // returned with both texts; without an address the id file or a new GUID.
  bool GetSequenceIDWithoutCache(uint8_t out[16], std::string& mac_text, std::string& disk_text);

  // The cache check of the INI file at `path` against the digests. Returns true with the
  // cached GUID in `out` when the file is trusted; sets *include_brand when the GUID should
  // take in the brand text.
  static bool CheckCache(const std::string& path, const GuidDigests& digests, bool* include_brand, uint8_t out[16]);
  // The 16 bytes of the id file (first place, else the second, moving it to the first).
  static bool GetIDFromFile(uint8_t out[16]);
  static bool GenerateID(uint8_t out[16]);
  static bool SetIDToFile(const uint8_t id[16]);

  // Paths (native form) of the cache file and the two id-file places.
  static std::string CacheFilePath();
  static std::string IdFilePath(bool first_place);

 private:
  uint32_t wait_limit_ms_;
};

// The address as 12 lower-case hexadecimal digits.
std::string MacText(const plat::HardwareAddress& address);

// Copies the machine GUID into `buffer`: 1, or 0 when size is below 16.
int32_t get_hx_report_guid(uint8_t* buffer, int32_t size);
// The GUID as 32 lower-case hexadecimal digits; "ff" (logged) when it cannot be read.
std::string GetMachineGuidText();
// Computes the GUID text on a worker of the task manager's pool and hands it to the
// telemetry object.
void InitMachineGuidAsync();

// Tests: use the shared section of another name (closing the one open now), so each test
// process has a section of its own; the block itself, to stage another process's state.
void SetGuidSectionNameForTesting(std::string_view name);
SharedGuidBlock* GuidSectionForTesting();
