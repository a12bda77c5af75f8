#include "qos/machine_guid.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/process_info.h"
#include "qos/md5.h"
#include "qos/qos.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

plat::HardwareAddress Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f) {
  return {a, b, c, d, e, f};
}

// Stands for the machine: adapters, disks, processor and folders, all under a temporary folder.
class FakeSources final : public plat::MachineGuidSources {
 public:
  explicit FakeSources(const fs::path& root) : root_(root) {}
  bool Adapters(std::vector<plat::ListedAdapter>* out) override {
    *out = adapters;
    return adapters_readable;
  }
  bool Connection(const std::string& name, plat::AdapterConnection* out) override {
    auto it = connections.find(name);
    if (it == connections.end()) return false;
    *out = it->second;
    return true;
  }
  std::vector<plat::HardwareAddress> NetbiosAddresses() override { return netbios; }
  bool TransportAddresses(std::vector<std::string>* out) override {
    *out = transports;
    return transports_readable;
  }
  bool IdentifyData(plat::IdentifyRoad road, int drive, std::array<uint8_t, 512>* out) override {
    auto it = identify.find({road, drive});
    if (it == identify.end()) return false;
    *out = it->second;
    return true;
  }
  bool Descriptor(int drive, plat::StorageDescriptor* out) override {
    auto it = descriptors.find(drive);
    if (it == descriptors.end()) return false;
    *out = it->second;
    return true;
  }
  std::string DiskEnumText() override { return disk_enum; }
  std::string ProcessorBrand() override { return brand; }
  std::string RoamingAppDataFolder() override { return (root_ / "roaming").string(); }
  std::string CommonAppDataFolder() override { return (root_ / "common").string(); }

  std::vector<plat::ListedAdapter> adapters;
  bool adapters_readable = true;
  std::map<std::string, plat::AdapterConnection> connections;
  std::vector<plat::HardwareAddress> netbios;
  std::vector<std::string> transports;
  bool transports_readable = true;
  std::map<std::pair<plat::IdentifyRoad, int>, std::array<uint8_t, 512>> identify;
  std::map<int, plat::StorageDescriptor> descriptors;
  std::string disk_enum;
  std::string brand;

 private:
  fs::path root_;
};

// IDENTIFY data holding the texts in their words, high byte first, blank-padded.
std::array<uint8_t, 512> IdentifyWith(const std::string& serial, const std::string& revision,
                                      const std::string& model) {
  std::array<uint8_t, 512> data{};
  auto put = [&](int first_word, int words, std::string text) {
    text.resize(static_cast<size_t>(words) * 2, ' ');
    for (int w = 0; w < words; ++w) {
      data[2 * (first_word + w) + 1] = static_cast<uint8_t>(text[2 * w]);
      data[2 * (first_word + w)] = static_cast<uint8_t>(text[2 * w + 1]);
    }
  };
  put(10, 10, serial);
  put(23, 4, revision);
  put(27, 20, model);
  return data;
}

std::string Md5Hex(const std::string& text) { return MD5MemoryToString(text.data(), text.size()); }

std::array<uint8_t, 16> Md5Raw(const std::string& text) {
  MD5 md5;
  md5.Update(text.data(), text.size());
  md5.Final();
  std::array<uint8_t, 16> out;
  std::memcpy(out.data(), md5.digest(), 16);
  return out;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// The GUID computed from the inputs' text: the MD5 of it, in hexadecimal.
std::string GuidOf(const std::string& inputs) { return Hex(Md5Raw(inputs).data(), 16); }

// The default machine's inputs (the fixture's): the adapter's address, then the disk's serial,
// model and revision.
constexpr const char* kDefaultInputs =
    "001a2b3c4d5e"
    "SN123"
    "Model X"
    "FW1";

class MachineGuid : public ::testing::Test {
 protected:
  void SetUp() override {
    sources_ = std::make_unique<FakeSources>(root_);
    previous_ = plat::SetMachineGuidSourcesForTesting(sources_.get());
    // A section of this process's own, fresh for every case.
    section_name_ = "qel_guid_test_" + std::to_string(plat::CurrentProcessId()) + "_" + std::to_string(counter_++);
    SetGuidSectionNameForTesting(section_name_);
    // A default machine: one wired PCI adapter, one disk by IDENTIFY, a processor brand.
    sources_->adapters = {{"eth0", plat::kAdapterTypeEthernet, Addr(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E)}};
    sources_->connections["eth0"] = {1, "PCI\\VEN_8086"};
    sources_->identify[{plat::IdentifyRoad::kSmart, 0}] = IdentifyWith("SN123", "FW1", "Model X");
    sources_->brand = "Test CPU @ 3.00GHz";
  }
  void TearDown() override {
    SetGuidSectionNameForTesting("qel_guid_test_done_" + std::to_string(plat::CurrentProcessId()));
    plat::SetMachineGuidSourcesForTesting(previous_);
  }
  std::string CacheText() const {
    std::ifstream in(CSeqIDGeneratorHusk::CacheFilePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteCache(const std::string& text) const {
    fs::create_directories(fs::path(CSeqIDGeneratorHusk::CacheFilePath()).parent_path());
    std::ofstream(CSeqIDGeneratorHusk::CacheFilePath(), std::ios::binary) << text;
  }
  std::string Compute() {
    uint8_t out[16] = {};
    EXPECT_TRUE(CSeqIDGeneratorHusk().GetSequenceIDImp(out));
    return Hex(out, 16);
  }

  static inline int counter_ = 0;
  std::string section_name_;
  qel_test::TempFolder temp_{"machine_guid_test"};
  const fs::path root_ = temp_.path();
  std::unique_ptr<FakeSources> sources_;
  plat::MachineGuidSources* previous_ = nullptr;
};

TEST(MacText, TwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(MacText(Addr(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E)), "001a2b3c4d5e");
  EXPECT_EQ(MacText(Addr(0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5)), "a0b1c2d3e4f5");
}

TEST_F(MachineGuid, AdapterChoice) {
  const auto wired_pci = Addr(1, 1, 1, 1, 1, 1), wifi = Addr(2, 2, 2, 2, 2, 2), usb = Addr(3, 3, 3, 3, 3, 3),
             ppp = Addr(4, 4, 4, 4, 4, 4), zero = Addr(0, 0, 0, 0, 0, 0);
  sources_->connections = {
      {"pci", {1, "PCI\\VEN_1"}}, {"wifi", {2, "PCI\\VEN_2"}}, {"usb", {1, "USB\\VID_3"}}, {"ppp", {0, ""}}};
  const plat::ListedAdapter a_pci{"pci", plat::kAdapterTypeEthernet, wired_pci};
  const plat::ListedAdapter a_wifi{"wifi", plat::kAdapterTypeWireless, wifi};
  const plat::ListedAdapter a_usb{"usb", plat::kAdapterTypeEthernet, usb};
  const plat::ListedAdapter a_ppp{"ppp", plat::kAdapterTypePpp, ppp};
  const plat::ListedAdapter a_zero{"pci", plat::kAdapterTypeEthernet, zero};
  const struct {
    const char* what;
    std::vector<plat::ListedAdapter> list;
    plat::HardwareAddress want;
  } cases[] = {
      {"a lower-ranked Ethernet adapter replaces the first", {a_wifi, a_pci}, wired_pci},
      {"a higher rank does not replace", {a_pci, a_usb, a_wifi}, wired_pci},
      {"the first is taken whatever its type", {a_wifi}, wifi},
      {"a wireless adapter never replaces", {a_usb, a_wifi}, usb},
      {"an all-zero address is passed over", {a_zero, a_usb}, usb},
      {"rank 3 of an unreadable record, replaced by rank 2", {a_ppp, a_usb}, usb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sources_->adapters = c.list;
    plat::HardwareAddress out{};
    EXPECT_TRUE(CMacFetcher().GetMacAddress(out));
    EXPECT_EQ(out, c.want);
  }

  // Without adapters: NetBIOS from the last adapter number to the first, then the fixed address.
  sources_->adapters.clear();
  sources_->netbios = {Addr(5, 5, 5, 5, 5, 5), Addr(6, 6, 6, 6, 6, 6), zero};
  plat::HardwareAddress out{};
  CMacFetcher().GetMacAddress(out);
  EXPECT_EQ(out, Addr(6, 6, 6, 6, 6, 6));
  sources_->netbios.clear();
  sources_->adapters_readable = false;
  CMacFetcher().GetMacAddress(out);
  EXPECT_EQ(out, Addr(0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F));
  // A list longer than the fixed buffer holds is not read at all.
  sources_->adapters_readable = true;
  sources_->adapters.assign(17, a_usb);
  CMacFetcher().GetMacAddress(out);
  EXPECT_EQ(out, Addr(0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F));
}

TEST_F(MachineGuid, AdapterRanks) {
  sources_->connections = {{"a", {1, "PCI\\X"}}, {"b", {2, "USB\\X"}}, {"c", {1, "USB\\X"}}, {"d", {3, "PCI\\X"}}};
  CMacFetcher mac;
  EXPECT_EQ(mac.GetAdapterRank("a"), 0);
  EXPECT_EQ(mac.GetAdapterRank("b"), 1);
  EXPECT_EQ(mac.GetAdapterRank("c"), 2);
  EXPECT_EQ(mac.GetAdapterRank("d"), 3);
  EXPECT_EQ(mac.GetAdapterRank("missing"), 3);
}

TEST_F(MachineGuid, DiskIdentity) {
  const DiskIdentity parsed = CHddFetcher::FromIdentifyData(IdentifyWith("  WD-123", "01.0", "WDC WD10EZEX"));
  EXPECT_EQ(parsed.serial, "  WD-123");  // only trailing blanks go
  EXPECT_EQ(parsed.revision, "01.0");
  EXPECT_EQ(parsed.model, "WDC WD10EZEX");

  EXPECT_EQ(CHddFetcher::DecodeDescriptorSerial("35343332"), "4523");  // "5432" swapped
  EXPECT_EQ(CHddFetcher::DecodeDescriptorSerial("2035"), "5");         // " 5" swapped "5 ", trimmed
  EXPECT_EQ(CHddFetcher::DecodeDescriptorSerial("BADC"), "ABCD");
  EXPECT_EQ(CHddFetcher::DecodeDescriptorSerial("  WX12  "), "XW21");
  EXPECT_EQ(CHddFetcher::DecodeDescriptorSerial(std::string("ab\x01"
                                                            "cd")),
            "");
  EXPECT_EQ(CHddFetcher::DecodeDescriptorSerial(""), "");

  // IDENTIFY data first, on the first drive that answers.
  sources_->identify.clear();
  sources_->identify[{plat::IdentifyRoad::kSmart, 3}] = IdentifyWith("S3", "R3", "M3");
  sources_->descriptors[0] = {"DescModel", "DescRev", "1SDESCRIAL"};
  DiskIdentity out;
  ASSERT_TRUE(CHddFetcher().GetDiskIdentity(out));
  EXPECT_EQ(out.serial + "|" + out.model + "|" + out.revision, "S3|M3|R3");

  // Then the descriptors; a drive whose serial has no letter or digit at the first or the
  // twentieth place is passed over.
  sources_->identify.clear();
  sources_->descriptors[0] = {" Model0 ", "Rev0", "--"};
  sources_->descriptors[1] = {" Model1 ", " Rev1 ", "S1N1"};
  ASSERT_TRUE(CHddFetcher().GetDiskIdentity(out));
  EXPECT_EQ(out.serial + "|" + out.model + "|" + out.revision, "1S1N|Model1|Rev1");
  sources_->descriptors.clear();
  EXPECT_FALSE(CHddFetcher().GetDiskIdentity(out));
}

// The four methods in their order, each over every drive before the next is tried.
TEST_F(MachineGuid, DiskMethodsInTheirOrder) {
  using Road = plat::IdentifyRoad;
  const auto smart = IdentifyWith("SMART", "R", "M"), miniport = IdentifyWith("MINI", "R", "M"),
             shared = IdentifyWith("SHARED", "R", "M");
  const plat::StorageDescriptor descriptor{"DescModel", "DescRev", "EDCSES"};  // "DESCSE" swapped in pairs
  const struct {
    const char* what;
    std::map<std::pair<Road, int>, std::array<uint8_t, 512>> identify;
    bool with_descriptor;
    const char* want_serial;  // nullptr: no identity
  } cases[] = {
      {"SMART on any drive comes first",
       {{{Road::kSmartShared, 0}, shared}, {{Road::kSmart, 9}, smart}},
       true,
       "SMART"},
      {"then the miniport", {{{Road::kScsiMiniport, 15}, miniport}, {{Road::kSmartShared, 0}, shared}}, true, "MINI"},
      {"then the storage descriptor", {{{Road::kSmartShared, 0}, shared}}, true, "DESCSE"},
      {"SMART shared for deletion last", {{{Road::kSmartShared, 2}, shared}}, false, "SHARED"},
      {"nothing answers", {}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sources_->identify = c.identify;
    sources_->descriptors.clear();
    if (c.with_descriptor) sources_->descriptors[4] = descriptor;
    DiskIdentity out;
    ASSERT_EQ(CHddFetcher().GetDiskIdentity(out), c.want_serial != nullptr);
    if (c.want_serial != nullptr) {
      EXPECT_EQ(out.serial, c.want_serial);
    }
  }
}

TEST_F(MachineGuid, WideDiskIdentityAndTheDiskEnumeration) {
  DiskIdentityWide wide;
  ASSERT_TRUE(CHddFetcher().GetDiskIdentityWide(wide));
  EXPECT_EQ(wide.serial, u"SN123");
  EXPECT_EQ(wide.model, u"Model X");
  EXPECT_EQ(wide.revision, u"FW1");
  sources_->identify.clear();
  EXPECT_FALSE(CHddFetcher().GetDiskIdentityWide(wide));

  EXPECT_EQ(CHddFetcher().GetDiskEnumText(), "");
  sources_->disk_enum = "IDE\\DiskWDC_WD10EZEX\\5&1a2b3c&0&0.0.0";
  EXPECT_EQ(CHddFetcher().GetDiskEnumText(), sources_->disk_enum);
}

TEST(TransportAddress, SixNumbersOfOneOrTwoHexadecimalDigits) {
  const struct {
    const char* text;
    bool ok;
    plat::HardwareAddress want;
  } cases[] = {
      {"001A2B3C4D5E", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"a0b1c2d3e4f5", true, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}},
      {"001A2B3C4D5E77", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},  // what follows is not read
      {"1 2 3 4 5 6", true, {1, 2, 3, 4, 5, 6}},
      {"001A2B3C4D", false, {}},
      {"001A2B3C4DZZ", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    plat::HardwareAddress out{};
    EXPECT_EQ(CMacFetcher::ParseTransportAddress(c.text, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST_F(MachineGuid, AddressOfTheWorkstationTransports) {
  plat::HardwareAddress out = Addr(9, 9, 9, 9, 9, 9);
  // The first transport that reads as a non-zero address.
  sources_->transports = {"bad", "000000000000", "0A0B0C0D0E0F", "010203040506"};
  EXPECT_TRUE(CMacFetcher().GetMacFromTransports(out));
  EXPECT_EQ(out, Addr(0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F));
  // A list without one still counts as read.
  sources_->transports = {"000000000000"};
  EXPECT_TRUE(CMacFetcher().GetMacFromTransports(out));
  EXPECT_EQ(out, Addr(0, 0, 0, 0, 0, 0));
  sources_->transports_readable = false;
  EXPECT_FALSE(CMacFetcher().GetMacFromTransports(out));
}

TEST_F(MachineGuid, FirstComputationHashesTheInputsAndWritesTheCache) {
  const std::string want = GuidOf(kDefaultInputs);
  EXPECT_EQ(Compute(), want);
  EXPECT_EQ(CacheText(), "[Profile]\r\nconfig1=" + want + "\r\nconfig2=" + Md5Hex("001a2b3c4d5e") +
                             "\r\nconfig3=" + Md5Hex("SN123Model XFW1") +
                             "\r\nconfig4=" + Md5Hex("Test CPU @ 3.00GHz") + "\r\nconfig5=1\r\n");
  // Without a disk the source is the address alone.
  sources_->identify.clear();
  fs::remove(CSeqIDGeneratorHusk::CacheFilePath());
  EXPECT_EQ(Compute(), GuidOf("001a2b3c4d5e"));
}

TEST_F(MachineGuid, TrustedCacheIsUsed) {
  const std::string first = Compute();
  // Another adapter address, same disk and processor: the cached GUID stands.
  sources_->adapters[0].address = Addr(9, 9, 9, 9, 9, 9);
  EXPECT_EQ(Compute(), first);
  // The disk changes too: no longer trusted, computed anew.
  sources_->identify[{plat::IdentifyRoad::kSmart, 0}] = IdentifyWith("OTHER", "FW1", "Model X");
  EXPECT_EQ(Compute(), Hex(Md5Raw("090909090909"
                                  "OTHER"
                                  "Model X"
                                  "FW1")
                               .data(),
                           16));
  // A new processor brand is never trusted.
  const std::string third = Compute();
  sources_->brand = "Another CPU";
  EXPECT_EQ(Compute(), third);  // same inputs, so the same GUID, but rewritten with the new brand
  EXPECT_NE(CacheText().find("config4=" + Md5Hex("Another CPU")), std::string::npos);
}

TEST_F(MachineGuid, UntrustedCacheFilesAreRewritten) {
  const std::string inputs_guid = GuidOf(kDefaultInputs);
  const std::string mac = Md5Hex("001a2b3c4d5e"), disk = Md5Hex("SN123Model XFW1"), cpu = Md5Hex("Test CPU @ 3.00GHz");
  const struct {
    const char* what;
    std::string config1;
  } cases[] = {
      {"31 characters", std::string(31, 'a')},
      {"not hexadecimal", "zz" + std::string(30, '1')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteCache("[Profile]\r\nconfig1=" + c.config1 + "\r\nconfig2=" + mac + "\r\nconfig3=" + disk +
               "\r\nconfig4=" + cpu + "\r\nconfig5=1\r\n");
    EXPECT_EQ(Compute(), inputs_guid);
    EXPECT_NE(CacheText().find("config1=" + inputs_guid), std::string::npos);
  }
  // Upper-case digests and GUID are trusted as well.
  std::string upper = std::string(32, 'A');
  WriteCache("[Profile]\r\nconfig1=" + upper + "\r\nconfig2=X\r\nconfig3=" + disk + "\r\nconfig4=" + cpu +
             "\r\nconfig5=1\r\n");
  EXPECT_EQ(Compute(), std::string(32, 'a'));
  // More inputs found than the file holds digests for: not trusted.
  WriteCache("[Profile]\r\nconfig1=" + upper + "\r\nconfig2=" + mac + "\r\nconfig3=\r\nconfig4=" + cpu +
             "\r\nconfig5=1\r\n");
  EXPECT_EQ(Compute(), inputs_guid);
}

TEST_F(MachineGuid, OlderCacheFilesMakeTheBrandPartOfTheGuid) {
  // No disk found; a file of an older writer (config5 0) with the address and brand digests.
  sources_->identify.clear();
  const std::string mac = Md5Hex("001a2b3c4d5e"), cpu = Md5Hex("Test CPU @ 3.00GHz");
  WriteCache("[Profile]\r\nconfig1=" + std::string(32, 'b') + "\r\nconfig2=" + mac + "\r\nconfig3=\r\nconfig4=" + cpu +
             "\r\n");
  EXPECT_EQ(Compute(), GuidOf("001a2b3c4d5e"
                              "Test CPU @ 3.00GHz"));
  // Written back with config5=1, so the rule never applies to it again: the file is trusted.
  EXPECT_NE(CacheText().find("config5=1"), std::string::npos);
  EXPECT_EQ(Compute(), GuidOf("001a2b3c4d5e"
                              "Test CPU @ 3.00GHz"));
}

TEST_F(MachineGuid, IdFilePlaces) {
  const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t out[16] = {};
  EXPECT_FALSE(CSeqIDGeneratorHusk::GetIDFromFile(out));
  // Only the second place holds the file: it moves to the first.
  fs::create_directories(fs::path(CSeqIDGeneratorHusk::IdFilePath(false)).parent_path());
  std::ofstream(CSeqIDGeneratorHusk::IdFilePath(false), std::ios::binary).write(reinterpret_cast<const char*>(id), 16);
  ASSERT_TRUE(CSeqIDGeneratorHusk::GetIDFromFile(out));
  EXPECT_EQ(std::memcmp(out, id, 16), 0);
  EXPECT_TRUE(fs::exists(CSeqIDGeneratorHusk::IdFilePath(true)));
  EXPECT_FALSE(fs::exists(CSeqIDGeneratorHusk::IdFilePath(false)));
  // A short file gives nothing.
  std::ofstream(CSeqIDGeneratorHusk::IdFilePath(true), std::ios::binary) << "short";
  EXPECT_FALSE(CSeqIDGeneratorHusk::GetIDFromFile(out));
  // SetIDToFile writes the first place.
  uint8_t generated[16];
  ASSERT_TRUE(CSeqIDGeneratorHusk::GenerateID(generated));
  ASSERT_TRUE(CSeqIDGeneratorHusk::SetIDToFile(generated));
  ASSERT_TRUE(CSeqIDGeneratorHusk::GetIDFromFile(out));
  EXPECT_EQ(std::memcmp(out, generated, 16), 0);
}

TEST_F(MachineGuid, SharedSectionComputesOnceAndHandsTheGuidOn) {
  const std::string want = GuidOf(kDefaultInputs);
  SharedGuidBlock* block = GuidSectionForTesting();
  EXPECT_EQ(block->state, kGuidStateNone);
  EXPECT_EQ(GetMachineGuidText(), want);
  EXPECT_EQ(block->state, kGuidStateDone);
  // Later calls copy the section, whatever the inputs now say.
  sources_->adapters[0].address = Addr(7, 7, 7, 7, 7, 7);
  fs::remove(CSeqIDGeneratorHusk::CacheFilePath());
  EXPECT_EQ(GetMachineGuidText(), want);

  uint8_t small[15];
  EXPECT_EQ(get_hx_report_guid(small, 15), 0);
  uint8_t guid[16];
  EXPECT_EQ(get_hx_report_guid(guid, 16), 1);
  EXPECT_EQ(Hex(guid, 16), want);
}

TEST_F(MachineGuid, AsyncStartHandsTheTextToTelemetry) {
  const std::string want = GuidOf(kDefaultInputs);
  auto& qos = ulbo_dvq::adapt_for_imports::qos::Qos::Instance();
  InitMachineGuidAsync();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (qos.Header1().find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(qos.Header1().find(want), std::string::npos) << qos.Header1();
}

TEST_F(MachineGuid, WaitersWaitForTheComputerAndOutliveADeadOne) {
  SharedGuidBlock* block = GuidSectionForTesting();
  // Another process is computing; it finishes after a while.
  block->state = kGuidStateComputing;
  std::thread other([block] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::memset(block->guid, 0x5A, 16);
    std::atomic_ref<uint32_t>(block->state).store(kGuidStateDone);
  });
  uint8_t out[16];
  ASSERT_TRUE(CSeqIDGeneratorHusk(5000).GetSequenceID(out));
  other.join();
  EXPECT_EQ(Hex(out, 16), "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");

  // The computing process died with the state at 255: the wait ends and this process computes.
  block->state = kGuidStateComputing;
  std::memset(block->guid, 0, 16);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(CSeqIDGeneratorHusk(100).GetSequenceID(out));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::string want = GuidOf(kDefaultInputs);
  EXPECT_EQ(Hex(out, 16), want);
  EXPECT_EQ(block->state, kGuidStateDone);
  EXPECT_EQ(Hex(block->guid, 16), want);
}

#if defined(_WIN32)
// The child of AnotherProcessWaitsForThisOne, this program started with kGuidWaiterFlag,
// the section's name, the name of an event to set just before it asks, and the GUID it must
// get (hexadecimal). Exit status 0 when it got that GUID, 1 when another, 2 when it could not
// say it was ready.
constexpr char kGuidWaiterFlag[] = "--guid-waiter";

int RunGuidWaiter(const char* section, const char* ready, const char* want) {
  SetGuidSectionNameForTesting(section);
  GuidSectionForTesting();  // opened before the parent is told to go on
  HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready);
  if (event == nullptr) return 2;
  SetEvent(event);
  CloseHandle(event);
  uint8_t out[16] = {};
  CSeqIDGeneratorHusk(20000).GetSequenceID(out);
  return Hex(out, 16) == want ? 0 : 1;
}
#endif

// The section is shared memory: a process of its own sees the state and the bytes that this
// one writes.
TEST_F(MachineGuid, AnotherProcessWaitsForThisOne) {
  SharedGuidBlock* block = GuidSectionForTesting();
  block->state = kGuidStateComputing;
#if defined(_WIN32)
  // A new process: this program again, as the waiter.
  const std::string ready = section_name_ + "_ready";
  HANDLE ready_event = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
  ASSERT_NE(ready_event, nullptr);
  qel_test::ChildProcess child(
      {.arguments = {kGuidWaiterFlag, section_name_, ready, "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3"}});
  if (!child.started()) CloseHandle(ready_event);
  ASSERT_TRUE(child.started()) << child.error();
  EXPECT_EQ(WaitForSingleObject(ready_event, 20000), WAIT_OBJECT_0);
  CloseHandle(ready_event);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::memset(block->guid, 0xC3, 16);
  std::atomic_ref<uint32_t>(block->state).store(kGuidStateDone);
  EXPECT_TRUE(child.Wait(30000));
  const uint32_t code = child.ExitCode();  // a child still running ends with the object
  EXPECT_EQ(code, 0u) << "the child got another GUID (1) or could not say it was ready (2)";
#else
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint8_t out[16] = {};
    CSeqIDGeneratorHusk(20000).GetSequenceID(out);
    const bool written = write(pipe_fds[1], out, 16) == 16;
    _exit(written ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::memset(block->guid, 0xC3, 16);
  std::atomic_ref<uint32_t>(block->state).store(kGuidStateDone);
  uint8_t got[16] = {};
  EXPECT_EQ(read(pipe_fds[0], got, 16), 16);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_EQ(Hex(got, 16), "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3");
#endif
}

}  // namespace

namespace {

// The system's own sources, read-only parts only (no disk, no folder).
TEST(SystemMachineGuidSources, ListAdaptersAndTheProcessorBrand) {
  plat::MachineGuidSources& system = plat::CurrentMachineGuidSources();
  std::vector<plat::ListedAdapter> adapters;
  ASSERT_TRUE(system.Adapters(&adapters));
  for (const auto& adapter : adapters) {
    EXPECT_FALSE(adapter.name.empty());
    plat::AdapterConnection connection;
    system.Connection(adapter.name, &connection);
  }
  plat::AdapterConnection connection;
  EXPECT_FALSE(system.Connection("../../etc", &connection));
  const std::string brand = system.ProcessorBrand();
  EXPECT_LE(brand.size(), 48u);
  EXPECT_EQ(brand.find('\0'), std::string::npos);
}

}  // namespace

#if defined(_WIN32)
// On Windows the program is also the child process of the cross-process case.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kGuidWaiterFlag) == 0) return RunGuidWaiter(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
#endif
