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

TEST(WinMachineGuidSourcesTest, DisksOutOfRangeAreRefused) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  std::array<uint8_t, 512> data{};
  plat::StorageDescriptor descriptor;
  EXPECT_FALSE(sources.IdentifyData(-1, &data));
  EXPECT_FALSE(sources.IdentifyData(16, &data));
  EXPECT_FALSE(sources.Descriptor(-1, &descriptor));
  EXPECT_FALSE(sources.Descriptor(16, &descriptor));
  // Drive 0 may or may not answer (it needs rights); asking must not fail hard.
  sources.IdentifyData(0, &data);
  sources.Descriptor(0, &descriptor);
}

TEST(WinMachineGuidSourcesTest, FoldersExistAndBrandIsTheProcessors) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  const std::string roaming = sources.RoamingAppDataFolder();
  const std::string common = sources.CommonAppDataFolder();
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(common.empty());
  std::u16string wide = plat::Utf8ToUtf16(roaming);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::wstring(wide.begin(), wide.end()))));
  wide = plat::Utf8ToUtf16(common);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::wstring(wide.begin(), wide.end()))));
  EXPECT_NE(roaming, common);
  EXPECT_EQ(sources.ProcessorBrand(), plat::ProcessorBrandText());
}

}  // namespace
