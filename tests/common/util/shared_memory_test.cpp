#include "util/shared_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "platform/named_mapping.h"

namespace {

using ulbo_dvq::common::SharedMemory;

std::u16string UniqueName(const char* what) {
  const std::string narrow = std::string("qel_shm_test_") + what + "_" + std::to_string(getpid());
  return std::u16string(narrow.begin(), narrow.end());
}

TEST(SharedMemoryTest, CreateMapAndOpenFromAnotherObject) {
  const std::u16string name = UniqueName("create");
  SharedMemory creator;
  ASSERT_EQ(creator.Create(name, false, 4096), 0u);
  EXPECT_TRUE(creator.IsValid());
  EXPECT_EQ(creator.Create(name, false, 4096), 183u);  // second Create on one object
  uint8_t* view = creator.MapView(0, 4096);
  ASSERT_NE(view, nullptr);
  std::memcpy(view + 20, "player", 7);

  SharedMemory reader;
  ASSERT_EQ(reader.Create(name, true, 4096), 0u);
  const uint8_t* seen = reader.MapView(0, 4096);
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(seen + 20), "player");
  EXPECT_EQ(reader.MapView(0, 8192), nullptr);  // past the end: nothing recorded
  EXPECT_EQ(reader.view_count(), 1u);
}

TEST(SharedMemoryTest, OpenExistingOfMissingNameFails) {
  SharedMemory memory;
  EXPECT_EQ(memory.Create(UniqueName("missing"), true, 2048), 2u);
  EXPECT_FALSE(memory.IsValid());
  EXPECT_EQ(memory.size(), 0u);
  EXPECT_EQ(memory.MapView(0, 16), nullptr);
}

TEST(SharedMemoryTest, ViewsStartAtTheGranularityAndUnmapByAddress) {
  SharedMemory memory;
  ASSERT_EQ(memory.Create(UniqueName("views"), false, 70000), 0u);
  ASSERT_EQ(memory.granularity(), 65536u);
  uint8_t* at100 = memory.MapView(100, 16);
  ASSERT_NE(at100, nullptr);
  const void* start = nullptr;
  size_t length = 0;
  ASSERT_TRUE(memory.ViewRange(at100, &start, &length));
  EXPECT_EQ(static_cast<const uint8_t*>(start) + 100, at100);
  EXPECT_EQ(length, 116u);
  uint8_t* high = memory.MapView(65540, 10);
  ASSERT_NE(high, nullptr);
  ASSERT_TRUE(memory.ViewRange(high, &start, &length));
  EXPECT_EQ(length, 14u);
  EXPECT_EQ(high - static_cast<const uint8_t*>(start), 4);

  int other = 0;
  memory.UnmapView(&other);  // not from MapView: ignored
  EXPECT_EQ(memory.view_count(), 2u);
  memory.UnmapView(at100);
  EXPECT_EQ(memory.view_count(), 1u);
  EXPECT_TRUE(memory.Close());
  EXPECT_FALSE(memory.IsValid());
  EXPECT_EQ(memory.view_count(), 0u);
}

}  // namespace
