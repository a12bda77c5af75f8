#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "metalib_builder.h"
#include "telemetry_client/qos_cs_meta.h"
#include "telemetry_client/qos_ss_meta.h"
#include "vyr/vyr_metalib.h"

TEST(VyrBuilder, RefusesFaultyDescriptions) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"struct A\nend\n", "line 1: the description starts with its metalib line"},
      {"metalib x\nstruct A version=1\n  entry a nosuch\nend\n", "line 3: unknown type nosuch"},
      {"metalib x\nstruct A version=1\n  entry n int count=2 refer=m\n  entry m int\nend\n",
       "line 3: refer names no earlier entry: m"},
      {"metalib x\nunion U version=1\n  entry a int id=1 maxid=5\n  entry b int id=3\nend\n",
       "line 4: member ids must ascend without overlap"},
      {"metalib x\nstruct A version=1\n  entry s string\nend\n", "line 3: strings need size=BYTES"},
      {"metalib x strings=4\nstruct LongName version=1\n  entry a int\nend\n", "more than strings=4"},
      {"metalib x\nstruct A version=1\n  entry a int\n", "record without end"},
  };
  for (const Case& c : cases) {
    vyr_builder::BuildResult r = vyr_builder::build_metalib(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

TEST(VyrBuilder, SealedBlockWithSortedIndexes) {
  vyr_builder::BuildResult r = vyr_builder::build_metalib(
      "metalib t version=3\nstruct b version=1 id=9\n  entry x int\nend\n"
      "struct B version=1 id=2\n  entry y b count=2\nend\nstruct a version=1 id=5\n  entry z B\nend\n");
  ASSERT_TRUE(r.ok) << r.error;
  auto* lib = reinterpret_cast<const vyr_metalib*>(r.block.data());
  EXPECT_EQ(vyr_metalib_checksum(lib), 0u);
  EXPECT_EQ(vyr_get_metalib_version(lib), 3);
  for (const char* name : {"a", "b", "B"}) EXPECT_STREQ(vyr_get_meta_name(vyr_find_meta_by_name(lib, name)), name);
  EXPECT_STREQ(vyr_get_meta_name(vyr_find_meta_by_id(lib, 2)), "B");
  EXPECT_STREQ(vyr_get_meta_name(vyr_find_meta_by_id(lib, 9)), "b");
  EXPECT_EQ(vyr_get_meta_size(vyr_find_meta_by_name(lib, "a")), 8);
}

TEST(VyrBuilder, BuildTimeBlocksAreTheDescriptionsBlocks) {
  struct Lib {
    const char* file;
    const vyr_metalib* (*block)();
    int (*size)();
  };
  const Lib libs[] = {{"/qos_cs_meta.vmd", qos_cs_metalib, qos_cs_metalib_size},
                      {"/qos_ss_meta.vmd", qos_ss_metalib, qos_ss_metalib_size}};
  for (const Lib& lib : libs) {
    vyr_builder::BuildResult r = vyr_builder::build_metalib_file(std::string(VYR_QOS_SOURCES) + lib.file);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.block.size(), static_cast<size_t>(lib.size()));
    EXPECT_EQ(std::memcmp(r.block.data(), lib.block(), r.block.size()), 0) << lib.file;
  }
}
