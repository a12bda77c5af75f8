// Entries by dotted path and by offset, fixed fields by path, largest packed sizes.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "fixture.h"
#include "telemetry_client/qos_cs_meta.h"
#include "vyr/vyr_entry_path.h"

namespace {

TEST(VyrEntryPath, FindByPath) {
  const vyr_meta* packet = values_meta("Packet");
  EXPECT_EQ(vyr_find_entry_by_path(packet, "Head.Cmd"), values_entry("Head", "Cmd"));
  EXPECT_EQ(vyr_find_entry_by_path(packet, " Head \t. Len\r\n"), values_entry("Head", "Len"));
  EXPECT_EQ(vyr_find_entry_by_path(packet, "this.Kind"), values_entry("Packet", "Kind"));
  EXPECT_EQ(vyr_find_entry_by_path(packet, "Body.Large.B"), values_entry("Pair", "B"));
  EXPECT_EQ(vyr_find_entry_by_path(packet, "Hidden"), values_entry("Packet", "Hidden"));
  const char* misses[] = {"this", "Kind.X", "Head.", "Head..Len", "", "Nope", "Head.this.Cmd"};
  for (const char* path : misses) EXPECT_EQ(vyr_find_entry_by_path(packet, path), nullptr) << path;
  EXPECT_EQ(vyr_find_entry_by_path(nullptr, "Kind"), nullptr);
  EXPECT_EQ(vyr_find_entry_by_path(packet, nullptr), nullptr);

  // The telemetry packet's body by name alone, after "this." and with blanks.
  const vyr_meta* pkg = vyr_find_meta_by_name(qos_cs_metalib(), "QOSCSPkg");
  ASSERT_NE(pkg, nullptr);
  const vyr_entry* body = vyr_find_entry_by_name(pkg, "Body");
  EXPECT_EQ(vyr_find_entry_by_path(pkg, "Body"), body);
  EXPECT_EQ(vyr_find_entry_by_path(pkg, "this.Body"), body);
  EXPECT_EQ(vyr_find_entry_by_path(pkg, "  Body  "), body);
  EXPECT_EQ(vyr_find_entry_by_path(pkg, (std::string(124, ' ') + "Body").c_str()), nullptr);  // 128 characters
  EXPECT_EQ(vyr_find_entry_by_path(pkg, (std::string(123, ' ') + "Body").c_str()), body);
}

TEST(VyrEntryPath, GetByPathSumsHostOffsets) {
  const vyr_meta* packet = values_meta("Packet");
  const vyr_entry* entry = nullptr;
  int32_t offset = -1;
  ASSERT_EQ(vyr_get_entry_by_path(packet, &entry, &offset, "Body.Large.B"), 0);
  EXPECT_EQ(entry, values_entry("Pair", "B"));
  EXPECT_EQ(offset, 16);
  ASSERT_EQ(vyr_get_entry_by_path(packet, &entry, &offset, "this.After"), 0);
  EXPECT_EQ(offset, 48);
  for (const char* path : {"Hidden", "Head.this", "this", "Kind.X", "Nope"}) {
    EXPECT_EQ(vyr_get_entry_by_path(packet, &entry, &offset, path), VYR_ERR_NO_ENTRY_PATH) << path;
  }
  EXPECT_EQ(vyr_get_entry_by_path(packet, nullptr, &offset, "Kind"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_get_entry_by_path(packet, &entry, nullptr, "Kind"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_get_entry_by_path(nullptr, &entry, &offset, "Kind"), VYR_ERR_ARGUMENT);
}

TEST(VyrEntryPath, PathOfAnOffset) {
  const vyr_meta* packet = values_meta("Packet");
  struct Case {
    bool net;
    int32_t start, offset, code;
    const char* path;
  } cases[] = {
      {false, -1, 0, 0, "Head.Cmd"},
      {false, 0, 0, 0, "this.Cmd"},
      {false, -1, 12, 0, "Body.Small"},
      {false, -1, 16, 0, "Body.Large.B"},
      {false, -1, 40, 0, "Text"},
      {false, 3, 40, 0, "this"},
      {false, -1, 52, 0, "Hidden"},
      {false, -1, 3, VYR_ERR_NO_ENTRY_AT_OFFSET, ""},
      {false, -1, 100, VYR_ERR_NO_ENTRY_AT_OFFSET, ""},
      {true, -1, 2, 0, "Head.Len"},
      {true, -1, 14, 0, "Body.Large.B"},
      {true, -1, 19, 0, "After"},
      {true, -1, 60, VYR_ERR_NO_ENTRY_AT_OFFSET, ""},
  };
  for (const Case& c : cases) {
    char text[64] = "junk";
    int32_t code = c.net ? vyr_entry_path_by_net_offset(packet, c.start, c.offset, text, sizeof text)
                         : vyr_entry_path_by_host_offset(packet, c.start, c.offset, text, sizeof text);
    EXPECT_EQ(code, c.code) << c.offset;
    if (code == 0) {
      EXPECT_STREQ(text, c.path) << c.offset;
    }
  }
  char small[9];
  EXPECT_EQ(vyr_entry_path_by_host_offset(packet, -1, 0, small, 9), 0);  // "Head.Cmd" and its NUL
  EXPECT_EQ(vyr_entry_path_by_host_offset(packet, -1, 0, small, 8), VYR_ERR_OUTPUT_FULL);
  EXPECT_EQ(vyr_entry_path_by_host_offset(packet, -1, 0, small, 4), VYR_ERR_OUTPUT_FULL);
  EXPECT_EQ(vyr_entry_path_by_host_offset(packet, -1, 0, nullptr, 4), VYR_ERR_ARGUMENT);

  EXPECT_STREQ(vyr_get_entry_path(packet, 16), "Body.Large.B");
  EXPECT_STREQ(vyr_get_entry_path(packet, 3), "");
  EXPECT_STREQ(vyr_get_entry_path(packet, -1), "");
  EXPECT_STREQ(vyr_get_entry_path(nullptr, 0), "");
}

TEST(VyrEntryPath, EntryPathTextBelongsToItsThread) {
  const vyr_meta* packet = values_meta("Packet");
  std::promise<void> computed, overwritten;
  std::string seen;
  std::thread other([&] {
    const char* mine = vyr_get_entry_path(packet, 0);
    computed.set_value();
    overwritten.get_future().wait();
    seen = mine;
  });
  computed.get_future().wait();
  EXPECT_STREQ(vyr_get_entry_path(packet, 48), "After");
  overwritten.set_value();
  other.join();
  EXPECT_EQ(seen, "Head.Cmd");
}

TEST(VyrEntryPath, EntryOffsetByPath) {
  const vyr_meta* packet = values_meta("Packet");
  vyr_entry_offset r{};
  ASSERT_EQ(vyr_entry_offset_by_path(&r, packet, "Body.Large.B"), 0);
  EXPECT_EQ(r.entry_index, 1);
  EXPECT_EQ(r.host_offset, 16);
  EXPECT_EQ(r.meta_offset, vyr_get_meta_offset(values_meta("Pair")));
  ASSERT_EQ(vyr_entry_offset_by_path(&r, packet, " Head . Len "), 0);
  EXPECT_EQ(r.entry_index, 1);
  EXPECT_EQ(r.host_offset, 4);
  EXPECT_EQ(r.meta_offset, vyr_get_meta_offset(values_meta("Head")));
  const std::string long_component(128, 'x');
  for (const char* path : {"Hidden", "Kind.X", "", "Head.", "Nope", "this.Kind", long_component.c_str()}) {
    EXPECT_EQ(vyr_entry_offset_by_path(&r, packet, path), VYR_ERR_NO_OFFSET_PATH) << path;
  }
  EXPECT_EQ(vyr_entry_offset_by_path(&r, packet, nullptr), VYR_ERR_NO_OFFSET_PATH);
}

TEST(VyrEntryPath, ScalarByPath) {
  struct Case {
    const char* meta;
    int32_t start;
    const char* path;
    int32_t code, net, host, unit;
  } cases[] = {
      {"Packet", -1, "Head.Len", 0, 2, 4, 4},
      {"Packet", -1, "this.Kind", 0, 6, 8, 4},
      {"Packet", 1, "this", 0, 6, 8, 4},
      {"Packet", 1, "this.X", VYR_ERR_BAD_ENTRY_PATH, 0, 0, 0},
      {"Packet", -1, "Head.this", VYR_ERR_BAD_ENTRY_PATH, 0, 0, 0},
      {"Packet", -1, "After", VYR_ERR_PATH_NOT_FIXED, 0, 0, 0},  // behind a string
      {"Packet", -1, "Head", VYR_ERR_PATH_NOT_FIXED, 0, 0, 0},
      {"Packet", -1, "Kind.X", VYR_ERR_BAD_ENTRY_PATH, 0, 0, 0},
      {"Packet", -1, "Head..Len", VYR_ERR_BAD_ENTRY_PATH, 0, 0, 0},
      {"Packet", -1, "", VYR_ERR_BAD_ENTRY_PATH, 0, 0, 0},
      {"Packet", -1, "Nope", VYR_ERR_BAD_ENTRY_PATH, 0, 0, 0},
      {"Outer", -1, "P.X", VYR_ERR_PATH_THROUGH_ARRAY, 0, 0, 0},  // record behind a size prefix
      {"Outer", -1, "Q.B", 0, 24, 24, 4},
      {"Flags", -1, "B", 0, 8, 8, 4},
      {"Flags", -1, "Skip", VYR_ERR_BAD_ENTRY_PATH, 0, 0, 0},
      {"Arrays", -1, "N", 0, 0, 0, 2},
      {"Arrays", -1, "Later", VYR_ERR_PATH_NOT_FIXED, 0, 0, 0},
  };
  for (const Case& c : cases) {
    vyr_scalar_field r{-7, -7, -7, -7};
    EXPECT_EQ(vyr_scalar_by_path(&r, values_meta(c.meta), c.start, c.path), c.code) << c.meta << " " << c.path;
    if (c.code == 0) {
      EXPECT_EQ(r.net_offset, c.net) << c.path;
      EXPECT_EQ(r.host_offset, c.host) << c.path;
      EXPECT_EQ(r.net_unit, c.unit) << c.path;
      EXPECT_EQ(r.type_index, -1) << c.path;
    }
  }
  vyr_scalar_field r{};
  ASSERT_EQ(vyr_scalar_by_path(&r, values_meta("Packet"), -1, "INT"), 0);
  EXPECT_EQ(r.type_index, vyr_type_index("int"));
  EXPECT_EQ(r.net_unit, 4);
  ASSERT_EQ(vyr_scalar_by_path(&r, values_meta("Packet"), -1, "tinyuint"), 0);
  EXPECT_EQ(r.net_unit, 1);
  for (const char* type : {"string", "bigint", "struct", "date"}) {
    EXPECT_EQ(vyr_scalar_by_path(&r, values_meta("Packet"), -1, type), VYR_ERR_BAD_ENTRY_PATH) << type;
  }
  EXPECT_EQ(vyr_scalar_by_path(nullptr, values_meta("Packet"), -1, "Kind"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_scalar_by_path(&r, nullptr, -1, "Kind"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_scalar_by_path(&r, values_meta("Packet"), -1, nullptr), VYR_ERR_ARGUMENT);
}

TEST(VyrEntryPath, MetaMaxSize) {
  struct Case {
    const char* meta;
    int32_t version, code;
    int64_t size;
  } cases[] = {
      {"Head", 0, 0, 6},
      {"Choice", 0, 0, 28},  // the largest member: a 24-byte string and its 4-byte prefix
      {"Packet", 0, 0, 56},  // no-io entries count nothing
      {"Arrays", 0, 0, 52},  // full counts, string prefixes
      {"Arrays", 1, 0, 48},  // without the entry of version 2
      {"Arrays", 99, 0, 52},
      {"Prefixed", 0, 0, 22},  // its own 2-byte prefix
      {"Outer", 0, 0, 30},
      {"Modern", 2, VYR_ERR_VERSION, -1},
      {"Indicated", 1, VYR_ERR_VERSION, -1},
      {"Indicated", 2, 0, 6},
  };
  for (const Case& c : cases) {
    int64_t size = -1;
    EXPECT_EQ(vyr_meta_max_size(values_meta(c.meta), c.version, &size), c.code) << c.meta << " " << c.version;
    EXPECT_EQ(size, c.size) << c.meta << " " << c.version;
  }
  int64_t size = 0;
  EXPECT_EQ(vyr_meta_max_size(nullptr, 0, &size), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_meta_max_size(values_meta("Head"), 0, nullptr), VYR_ERR_ARGUMENT);
}

TEST(VyrEntryPath, MetaMaxSizeStopsPastThirtyTwoLevels) {
  std::vector<uint8_t> deep = build_block(deep_description(33));
  int64_t size = -1;
  EXPECT_EQ(vyr_meta_max_size(vyr_find_meta_by_name(as_metalib(deep), "Deep32"), 0, &size), 0);
  EXPECT_EQ(size, 4 + 31 * 2);
  size = -1;
  EXPECT_EQ(vyr_meta_max_size(vyr_find_meta_by_name(as_metalib(deep), "Deep33"), 0, &size), VYR_ERR_TOO_COMPLEX);
  EXPECT_EQ(size, 0);  // the root's total when the walk stopped
}

}  // namespace
