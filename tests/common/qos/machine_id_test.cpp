// The machine id from the first adapter, through a replaced adapter source.
#include "qos/machine_id.h"

#include <gtest/gtest.h>

#include "platform/network_adapters.h"

namespace {

using ulbo_dvq::adapt_for_imports::qos::get_machine_id;
using ulbo_dvq::adapt_for_imports::qos::get_machine_id_dashed;
using ulbo_dvq::adapt_for_imports::qos::ResetMachineIdCacheForTesting;

class FakeAdapters : public plat::NetworkAdapterSource {
 public:
  bool Adapters(std::vector<plat::NetworkAdapter>* out) override {
    ++calls;
    *out = adapters;
    return readable;
  }
  std::vector<plat::NetworkAdapter> adapters;
  bool readable = true;
  int calls = 0;
};

class MachineIdTest : public ::testing::Test {
 protected:
  MachineIdTest() {
    ResetMachineIdCacheForTesting();
    previous_ = plat::SetNetworkAdapterSourceForTesting(&fake_);
  }
  ~MachineIdTest() override {
    plat::SetNetworkAdapterSourceForTesting(previous_);
    ResetMachineIdCacheForTesting();
  }
  FakeAdapters fake_;
  plat::NetworkAdapterSource* previous_;
};

TEST_F(MachineIdTest, FirstAdapterInTwoCharacterHexWithSpaceFill) {
  struct Case {
    std::vector<uint8_t> address;
    const char* id;
    const char* dashed;
  };
  const Case cases[] = {
      {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, " 01a2b3c4d5e", " 0-1a-2b-3c-4d-5e"},
      {{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}, "a0b1c2d3e4f5", "a0-b1-c2-d3-e4-f5"},
      {{0x0a}, " a", " a"},
  };
  for (const Case& c : cases) {
    ResetMachineIdCacheForTesting();
    fake_.adapters = {{"eth0", c.address}, {"eth1", {1, 2, 3, 4, 5, 6}}};
    EXPECT_EQ(get_machine_id(), c.id);
    EXPECT_EQ(get_machine_id_dashed(), c.dashed);
  }
}

TEST_F(MachineIdTest, CachedOnceFoundAndAskedAgainWhenEmpty) {
  fake_.readable = false;
  EXPECT_EQ(get_machine_id(), "");
  fake_.readable = true;
  EXPECT_EQ(get_machine_id(), "");  // no adapter
  const int before = fake_.calls;
  fake_.adapters = {{"eth0", {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}}};
  EXPECT_EQ(get_machine_id(), "a0b1c2d3e4f5");
  EXPECT_EQ(fake_.calls, before + 1);  // one adapter fits the first buffer
  fake_.adapters.clear();
  EXPECT_EQ(get_machine_id(), "a0b1c2d3e4f5");
  EXPECT_EQ(fake_.calls, before + 1);
}

TEST_F(MachineIdTest, LongListIsReadInASecondCall) {
  fake_.adapters = {{"eth0", {1, 2, 3, 4, 5, 0xff}}, {"eth1", {9, 9, 9, 9, 9, 9}}};
  EXPECT_EQ(get_machine_id(), " 1 2 3 4 5ff");
  EXPECT_EQ(fake_.calls, 2);
}

TEST(NetworkAdaptersTest, SystemListHasNoLoopbackAndFitsItsReportedSize) {
  std::vector<plat::NetworkAdapter> list;
  uint32_t size = 1;
  uint32_t result = plat::ListNetworkAdapters(&list, &size);
  if (result == plat::kAdapterListNoData) GTEST_SKIP() << "no adapter on this machine";
  ASSERT_EQ(result, plat::kAdapterListBufferOverflow);
  EXPECT_EQ(size % plat::kAdapterRecordBytes, 0u);
  ASSERT_EQ(plat::ListNetworkAdapters(&list, &size), plat::kAdapterListOk);
  for (const auto& a : list) {
    EXPECT_NE(a.name, "lo");
    EXPECT_FALSE(a.address.empty());
  }
}

}  // namespace
