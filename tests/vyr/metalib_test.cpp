#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture.h"
#include "telemetry_client/qos_cs_meta.h"
#include "telemetry_client/qos_records.h"
#include "telemetry_client/qos_ss_meta.h"
#include "vyr/vyr_metalib.h"
#include "vyr/vyr_metalib_format.h"

namespace {

int32_t word(const vyr_metalib* lib, int offset) {
  return vyr_format::load_i32(reinterpret_cast<const unsigned char*>(lib) + offset);
}

std::vector<uint8_t> copy_of(const vyr_metalib* lib) {
  auto* p = reinterpret_cast<const uint8_t*>(lib);
  return std::vector<uint8_t>(p, p + vyr_get_metalib_size(lib));
}

}  // namespace

TEST(VyrMetalib, TelemetryBlocksHaveTheirHeaderFigures) {
  struct Figures {
    const vyr_metalib* lib;
    const char* name;
    int32_t total, metas, macros, id_index, name_index, meta_list, first_meta, strings, used_end;
  };
  const Figures all[] = {
      {qos_ss_metalib(), "qos_ss", 16570, 13, 15, 240, 344, 448, 552, 14644, 16294},
      {qos_cs_metalib(), "qos_cs", 20850, 19, 24, 384, 536, 688, 840, 18196, 20574},
  };
  for (const Figures& f : all) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(vyr_format::load_u16(reinterpret_cast<const uint8_t*>(f.lib)), 726);
    EXPECT_EQ(vyr_get_metalib_build(f.lib), 11);
    EXPECT_EQ(word(f.lib, 4), 32);
    EXPECT_EQ(word(f.lib, 8), f.total);
    EXPECT_EQ(word(f.lib, 28), -1);
    EXPECT_EQ(word(f.lib, 32), 1);
    EXPECT_EQ(word(f.lib, 40), f.metas);
    EXPECT_EQ(word(f.lib, 44), f.metas);
    EXPECT_EQ(word(f.lib, 48), f.macros);
    EXPECT_EQ(word(f.lib, 52), f.macros);
    EXPECT_EQ(word(f.lib, 56), 0);
    EXPECT_EQ(word(f.lib, 60), 0);
    EXPECT_EQ(vyr_get_metalib_version(f.lib), 11);
    EXPECT_EQ(word(f.lib, 76), 0);
    EXPECT_EQ(word(f.lib, 80), f.id_index);
    EXPECT_EQ(word(f.lib, 84), f.name_index);
    EXPECT_EQ(word(f.lib, 88), f.meta_list);
    EXPECT_EQ(word(f.lib, 92), f.first_meta);
    EXPECT_EQ(word(f.lib, 96), f.strings);
    EXPECT_EQ(word(f.lib, 104), f.strings);
    EXPECT_EQ(word(f.lib, 108), f.used_end);
    EXPECT_EQ(word(f.lib, 112), f.used_end);
    EXPECT_EQ(word(f.lib, 116), f.used_end);
    EXPECT_EQ(word(f.lib, 124), -1);
    EXPECT_EQ(word(f.lib, 136), -1);
    EXPECT_STREQ(vyr_get_metalib_name(f.lib), f.name);
    EXPECT_EQ(vyr_get_macro_count(f.lib), f.macros);
    EXPECT_EQ(vyr_metalib_checksum(f.lib), 0u);
  }
}

TEST(VyrMetalib, TelemetryMetasMatchTheHostStructures) {
  struct Size {
    const vyr_metalib* lib;
    const char* meta;
    size_t host;
    int32_t current;
  };
  const Size sizes[] = {
      {qos_cs_metalib(), "QOSCSPkgHead", sizeof(QOSCSPkgHead), 10},
      {qos_cs_metalib(), "QOSCSTime", sizeof(QOSCSTime), 10},
      {qos_cs_metalib(), "QOSSpdTstRes", sizeof(QOSSpdTstRes), 10},
      {qos_cs_metalib(), "QOSGetReq", sizeof(QOSGetReq), 10},
      {qos_cs_metalib(), "QosAdInfo", sizeof(QosAdInfo), 10},
      {qos_cs_metalib(), "QOSAppendDesc", sizeof(QOSAppendDesc), 10},
      {qos_cs_metalib(), "QOSCSQosRep", sizeof(QOSCSQosRep), 10},
      {qos_cs_metalib(), "QosCSGameSvrList", sizeof(QosCSGameSvrList), 10},
      {qos_cs_metalib(), "QOSGetRes", sizeof(QOSGetRes), 10},
      {qos_cs_metalib(), "QOSRep", sizeof(QOSRep), 11},
      {qos_cs_metalib(), "QOSCSPkgBody", sizeof(QOSCSPkgBody), 11},
      {qos_cs_metalib(), "QOSCSPkg", sizeof(QOSCSPkg), 11},
      {qos_ss_metalib(), "QOSSSPkgHead", sizeof(QOSSSPkgHead), 11},
      {qos_ss_metalib(), "QOSSSRep", sizeof(QOSSSRep), 10},
      {qos_ss_metalib(), "QOSSSGetReq", sizeof(QOSSSGetReq), 10},
      {qos_ss_metalib(), "QOSSSGetRes", sizeof(QOSSSGetRes), 10},
      {qos_ss_metalib(), "QOSSSPkgBody", sizeof(QOSSSPkgBody), 10},
      {qos_ss_metalib(), "QOSSSPkg", sizeof(QOSSSPkg), 11},
  };
  for (const Size& s : sizes) {
    const vyr_meta* meta = vyr_find_meta_by_name(s.lib, s.meta);
    ASSERT_NE(meta, nullptr) << s.meta;
    EXPECT_EQ(static_cast<size_t>(vyr_get_meta_size(meta)), s.host) << s.meta;
    EXPECT_EQ(vyr_get_meta_base_version(meta), 10) << s.meta;
    EXPECT_EQ(vyr_get_meta_current_version(meta), s.current) << s.meta;
  }
  struct Offset {
    const vyr_metalib* lib;
    const char* meta;
    const char* entry;
    size_t host;
  };
  const Offset offsets[] = {
      {qos_cs_metalib(), "QOSCSPkgHead", "Seq", offsetof(QOSCSPkgHead, Seq)},
      {qos_cs_metalib(), "QosAdInfo", "StrList", offsetof(QosAdInfo, StrList)},
      {qos_cs_metalib(), "QosAdInfo", "Blob", offsetof(QosAdInfo, Blob)},
      {qos_cs_metalib(), "QOSAppendDescComm", "StrList", offsetof(QOSAppendDescComm, StrList)},
      {qos_cs_metalib(), "QOSGetRes", "GameSvrList", offsetof(QOSGetRes, GameSvrList)},
      {qos_cs_metalib(), "QOSRep", "Flag", offsetof(QOSRep, Flag)},
      {qos_cs_metalib(), "QOSCSPkg", "Body", offsetof(QOSCSPkg, Body)},
      {qos_ss_metalib(), "QOSSSPkgHead", "Buff", offsetof(QOSSSPkgHead, Buff)},
      {qos_ss_metalib(), "QOSSSRep", "QosList", offsetof(QOSSSRep, QosList)},
      {qos_ss_metalib(), "QOSSSGetRes", "QosList", offsetof(QOSSSGetRes, QosList)},
      {qos_ss_metalib(), "QOSSSPkg", "Body", offsetof(QOSSSPkg, Body)},
  };
  for (const Offset& o : offsets) {
    const vyr_entry* entry = vyr_find_entry_by_name(vyr_find_meta_by_name(o.lib, o.meta), o.entry);
    ASSERT_NE(entry, nullptr) << o.meta << "." << o.entry;
    EXPECT_EQ(static_cast<size_t>(vyr_get_entry_host_offset(entry)), o.host) << o.meta << "." << o.entry;
  }
  // Entries, the reserved tag of the four "Res" entries, defaults and links.
  int entries = 0, tagged = 0;
  for (const vyr_metalib* lib : {qos_cs_metalib(), qos_ss_metalib()}) {
    for (int32_t i = 0; i < vyr_get_meta_count(lib); ++i) {
      const vyr_meta* meta = vyr_get_meta_by_index(lib, i);
      for (int32_t k = 0; k < vyr_get_meta_entry_count(meta); ++k) {
        const vyr_entry* e = vyr_get_entry_by_index(meta, k);
        ++entries;
        if (vyr_format::load_i32(reinterpret_cast<const uint8_t*>(e) + 112) == 3) {
          ++tagged;
          EXPECT_STREQ(vyr_get_entry_name(e), "Res");
        }
      }
    }
  }
  EXPECT_EQ(entries, 77 + 65);
  EXPECT_EQ(tagged, 4);
  const vyr_meta* head = vyr_find_meta_by_name(qos_cs_metalib(), "QOSCSPkgHead");
  int32_t length = 0;
  const void* magic = vyr_get_entry_default(vyr_find_entry_by_name(head, "Magic"), &length);
  ASSERT_EQ(length, 2);
  uint16_t value;
  std::memcpy(&value, magic, 2);
  EXPECT_EQ(value, 30066);
  const vyr_meta* servers = vyr_find_meta_by_name(qos_cs_metalib(), "QosCSGameSvrList");
  const void* mask = vyr_get_entry_default(vyr_find_entry_by_name(servers, "Mask"), &length);
  EXPECT_EQ(length, 8);
  EXPECT_STREQ(static_cast<const char*>(mask), "0.0.0.0");
  const vyr_entry* list = vyr_find_entry_by_name(servers, "GameSvrIPList");
  EXPECT_STREQ(vyr_get_entry_name(vyr_get_refer_entry(list)), "GameSvrNum");
  EXPECT_EQ(vyr_get_entry_unit_size(list), 32);
  const vyr_meta* pkg = vyr_find_meta_by_name(qos_cs_metalib(), "QOSCSPkg");
  const vyr_entry* body = vyr_find_entry_by_name(pkg, "Body");
  EXPECT_STREQ(vyr_get_entry_name(vyr_get_select_entry(body)), "Cmd");
  EXPECT_STREQ(vyr_get_meta_name(vyr_get_entry_meta(qos_cs_metalib(), body)), "QOSCSPkgBody");
  EXPECT_EQ(vyr_get_metalib_of_meta(pkg), qos_cs_metalib());
  EXPECT_EQ(vyr_get_meta_of_entry(body), pkg);
}

TEST(VyrMetalib, FindsMetasByNameAndId) {
  const vyr_metalib* cs = qos_cs_metalib();
  for (const char* name : {"QOSCSPkg", "QOSCSPkgHead", "QOSCSPkgBody", "QOSAppendDesc", "QosAdInfo"}) {
    const vyr_meta* meta = vyr_find_meta_by_name(cs, name);
    ASSERT_NE(meta, nullptr) << name;
    EXPECT_STREQ(vyr_get_meta_name(meta), name);
    EXPECT_EQ(vyr_scan_meta_by_name(cs, name), meta);
  }
  EXPECT_EQ(vyr_find_meta_by_name(cs, "qoscspkg"), nullptr);
  EXPECT_EQ(vyr_find_meta_by_name(cs, "QOSCSPkgX"), nullptr);
  EXPECT_EQ(vyr_find_meta_by_name(cs, nullptr), nullptr);
  EXPECT_EQ(vyr_find_meta_by_name(nullptr, "QOSCSPkg"), nullptr);

  const vyr_metalib* fx = fixture_metalib();
  EXPECT_STREQ(vyr_get_meta_name(vyr_find_meta_by_id(fx, 7)), "Leaf");
  EXPECT_STREQ(vyr_get_meta_name(vyr_find_meta_by_id(fx, 3)), "Small");
  EXPECT_STREQ(vyr_get_meta_name(vyr_find_meta_by_id(fx, 1)), "Chooser");
  EXPECT_EQ(vyr_find_meta_by_id(fx, 2), nullptr);
  EXPECT_EQ(vyr_find_meta_by_id(fx, -1), nullptr);
}

TEST(VyrMetalib, BadHeaderAndChecksum) {
  std::vector<uint8_t> block = copy_of(qos_cs_metalib());
  auto* lib = reinterpret_cast<vyr_metalib*>(block.data());
  block[2000] ^= 0x40;
  EXPECT_NE(vyr_metalib_checksum(lib), 0u);
  vyr_seal_metalib(lib);
  EXPECT_EQ(vyr_metalib_checksum(lib), 0u);

  vyr_set_last_error(0);
  block[0] = 0;  // magic no longer 726
  EXPECT_EQ(vyr_find_meta_by_name(lib, "QOSCSPkg"), nullptr);
  EXPECT_EQ(vyr_get_last_error(), VYR_ERR_BAD_METALIB);
  vyr_set_last_error(0);
  EXPECT_STREQ(vyr_get_metalib_name(lib), "");
  EXPECT_EQ(vyr_get_last_error(), VYR_ERR_BAD_METALIB);
  EXPECT_EQ(vyr_get_metalib_version(lib), -1);
  // The linear scan does not check the header.
  EXPECT_NE(vyr_scan_meta_by_name(lib, "QOSCSPkg"), nullptr);
  vyr_set_last_error(0);
  EXPECT_EQ(vyr_find_meta_by_name(qos_cs_metalib(), "NoSuchMeta"), nullptr);
  EXPECT_EQ(vyr_get_last_error(), 0);  // not found sets nothing
}

TEST(VyrMetalib, UnionMembersById) {
  struct Case {
    const char* meta;
    int32_t id;
    int32_t index;
    int32_t result;
  };
  const Case cases[] = {
      {"Five", 3, 2, 0},       {"Five", 1, 0, 0},        {"Five", 5, 4, 0},        {"Five", 9, -1, -1},
      {"Five", 0, -1, -1},     {"WithDefault", 0, 0, 0}, {"WithDefault", 2, 1, 0}, {"WithDefault", 77, 0, 0},
      {"Ranges", 0, 0, 0},     {"Ranges", 55, 5, 0},     {"Ranges", 165, 16, 0},   {"Ranges", 100, 10, 0},
      {"Ranges", 170, -1, -1}, {"Ranges", -3, -1, -1},
  };
  for (const Case& c : cases) {
    int32_t index = 99;
    EXPECT_EQ(vyr_find_entry_by_id(&index, fixture_meta(c.meta), c.id), c.result) << c.meta << " " << c.id;
    EXPECT_EQ(index, c.index) << c.meta << " " << c.id;
  }
  EXPECT_EQ(vyr_get_meta_max_member_id(fixture_meta("Five")), 5);
  EXPECT_EQ(vyr_get_meta_max_member_id(fixture_meta("Leaf")), -1);
  int32_t index = 0;
  EXPECT_EQ(vyr_find_entry_by_id(nullptr, fixture_meta("Five"), 1), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_find_entry_by_id(&index, fixture_meta("Leaf"), 1), -1);
  EXPECT_EQ(index, -1);
}

TEST(VyrMetalib, EntriesAndNullArguments) {
  const vyr_meta* texts = fixture_meta("Texts");
  int32_t index = 0;
  EXPECT_EQ(vyr_find_entry_index(&index, texts, "Count"), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(vyr_find_entry_index(&index, texts, "Nope"), -1);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(vyr_find_entry_index(&index, nullptr, "Count"), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_find_entry_index_in(vyr_get_entry_by_index(texts, 1), 4, "Words"), 2);
  EXPECT_EQ(vyr_find_entry_index_in(vyr_get_entry_by_index(texts, 0), 0, "Name"), -1);
  EXPECT_EQ(vyr_get_entry_by_index(texts, -1), nullptr);
  EXPECT_EQ(vyr_get_entry_by_index(texts, 5), nullptr);
  EXPECT_NE(vyr_get_entry_by_index(texts, 4), nullptr);
  const vyr_entry* color = vyr_find_entry_by_name(texts, "Color");
  EXPECT_NE(vyr_get_entry_macros_group(color), nullptr);
  EXPECT_EQ(vyr_get_entry_macros_group(vyr_find_entry_by_name(texts, "Name")), nullptr);
  EXPECT_EQ(vyr_get_entry_type(vyr_find_entry_by_name(texts, "Wide")), VYR_TYPE_WSTRING);
  EXPECT_EQ(vyr_get_entry_unit_size(vyr_find_entry_by_name(texts, "Wide")), 16);
  EXPECT_EQ(vyr_get_entry_id(vyr_get_entry_by_index(fixture_meta("Five"), 2)), 3);
  EXPECT_EQ(vyr_get_entry_id(color), -1);

  EXPECT_STREQ(vyr_get_meta_name(nullptr), "");
  EXPECT_EQ(vyr_get_meta_size(nullptr), 0);
  EXPECT_EQ(vyr_get_meta_type(nullptr), -1);
  EXPECT_EQ(vyr_get_meta_entry_count(nullptr), -1);
  EXPECT_STREQ(vyr_get_meta_desc(nullptr), "");
  EXPECT_STREQ(vyr_get_entry_name(nullptr), "");
  EXPECT_EQ(vyr_get_entry_count(nullptr), 1);
  EXPECT_EQ(vyr_get_entry_unit_size(nullptr), 0);
  EXPECT_EQ(vyr_get_refer_entry(nullptr), nullptr);
  EXPECT_EQ(vyr_get_select_entry(nullptr), nullptr);
  EXPECT_EQ(vyr_get_entry_meta(fixture_metalib(), nullptr), nullptr);
  EXPECT_EQ(vyr_get_entry_meta(fixture_metalib(), color), nullptr);
  EXPECT_EQ(vyr_find_entry_by_name(nullptr, "x"), nullptr);
  EXPECT_STREQ(vyr_get_meta_desc(fixture_meta("Leaf")), "");
  EXPECT_STREQ(vyr_get_meta_desc(vyr_find_meta_by_name(qos_cs_metalib(), "QOSCSPkg")), "client-server packet");

  const vyr_macro* macro = vyr_get_macro_by_index(fixture_metalib(), 0);
  EXPECT_STREQ(vyr_get_macro_name(fixture_metalib(), macro), "COLOR_RED");
  int32_t value = 0;
  EXPECT_EQ(vyr_get_macro_value(&value, macro), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(vyr_get_macro_by_index(fixture_metalib(), 4), nullptr);
}
