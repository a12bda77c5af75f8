// The Windows sources of the machine GUID: the adapter list, connection
// records, the disks and the folders, read from the running system.
// Windows only.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine_guid_sources.h"
#include "platform/processor_info.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace {

TEST(WinMachineGuidSourcesTest, AdaptersAndTheirConnections) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  std::vector<plat::ListedAdapter> adapters;
  ASSERT_TRUE(sources.Adapters(&adapters));
  for (const plat::ListedAdapter& adapter : adapters) {
    EXPECT_FALSE(adapter.name.empty());
    EXPECT_NE(adapter.type, 24u) << "loopback listed";
  }
  plat::AdapterConnection connection;
  EXPECT_FALSE(sources.Connection("{00000000-0000-0000-0000-000000000000}", &connection));
  EXPECT_FALSE(sources.Connection("", &connection));
  // The NetBIOS list may be empty; it never holds more than the adapters' maximum.
  EXPECT_LE(sources.NetbiosAddresses().size(), 255u);
}

constexpr plat::IdentifyRoad kRoads[] = {plat::IdentifyRoad::kSmart, plat::IdentifyRoad::kScsiMiniport,
                                         plat::IdentifyRoad::kSmartShared};

TEST(WinMachineGuidSourcesTest, DisksOutOfRangeAreRefused) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  std::array<uint8_t, 512> data{};
  plat::StorageDescriptor descriptor;
  for (plat::IdentifyRoad road : kRoads) {
    EXPECT_FALSE(sources.IdentifyData(road, -1, &data));
    EXPECT_FALSE(sources.IdentifyData(road, 16, &data));
  }
  EXPECT_FALSE(sources.Descriptor(-1, &descriptor));
  EXPECT_FALSE(sources.Descriptor(16, &descriptor));
}

// Every road to the disks, on every drive they ask: the drives may answer nothing (they need
// rights, and wine has no such devices), but each call returns, and an answer is whole.
TEST(WinMachineGuidSourcesTest, EveryDiskRoadAnswersOrRefuses) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  for (plat::IdentifyRoad road : kRoads) {
    for (int drive = 0; drive < 16; ++drive) {
      std::array<uint8_t, 512> data{};
      if (sources.IdentifyData(road, drive, &data) && road == plat::IdentifyRoad::kScsiMiniport) {
        EXPECT_TRUE(data[54] != 0 || data[55] != 0) << "an accepted miniport answer has a model word";
      }
    }
  }
  for (int drive = 0; drive < 16; ++drive) {
    plat::StorageDescriptor descriptor;
    if (sources.Descriptor(drive, &descriptor)) {
      EXPECT_TRUE(!descriptor.product_id.empty() || !descriptor.serial_number.empty());
    }
  }
  const std::string enumeration = sources.DiskEnumText();
  EXPECT_LE(enumeration.size(), 3u * 512u);  // 512 UTF-16 units at most
  EXPECT_EQ(enumeration.find('\0'), std::string::npos);
}

// The workstation's transports through netapi32, loaded at run time: the list may be empty or
// unreadable here, but the call returns and the texts are whole.
TEST(WinMachineGuidSourcesTest, WorkstationTransports) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  std::vector<std::string> addresses{"stale"};
  const bool listed = sources.TransportAddresses(&addresses);
  if (!listed) {
    EXPECT_TRUE(addresses.empty());
  }
  for (const std::string& address : addresses) EXPECT_EQ(address.find('\0'), std::string::npos);
  // A second call gives the same answer (the module is loaded once).
  std::vector<std::string> again;
  EXPECT_EQ(sources.TransportAddresses(&again), listed);
}

TEST(WinMachineGuidSourcesTest, FoldersExistAndBrandIsTheProcessors) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  const std::string roaming = sources.RoamingAppDataFolder();
  const std::string common = sources.CommonAppDataFolder();
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(common.empty());
  EXPECT_TRUE(std::filesystem::is_directory(plat::FilePathFromUtf8(roaming)));
  EXPECT_TRUE(std::filesystem::is_directory(plat::FilePathFromUtf8(common)));
  EXPECT_NE(roaming, common);
  EXPECT_EQ(sources.ProcessorBrand(), plat::ProcessorBrandText());
}

}  // namespace
