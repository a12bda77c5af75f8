#include "vyr/vyr_metalib.h"

#include <cstring>

#include "vyr/vyr_metalib_format.h"

using namespace vyr_format;

namespace {

const char kEmpty[] = "";

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
int32_t i32(const void* base, int offset) { return load_i32(bytes(base) + offset); }

const unsigned char* data_start(const vyr_metalib* lib) { return bytes(lib) + kHeaderSize; }

const vyr_metalib* lib_of_meta(const vyr_meta* meta) {
  return reinterpret_cast<const vyr_metalib*>(bytes(meta) - i32(meta, kMetaSelfOffset) - kHeaderSize);
}

const vyr_meta* meta_of_entry(const vyr_entry* entry) {
  return reinterpret_cast<const vyr_meta*>(bytes(entry) - i32(entry, kEntDistance));
}

const vyr_metalib* lib_of_entry(const vyr_entry* entry) { return lib_of_meta(meta_of_entry(entry)); }

// Text at a data offset of the block; the empty text for -1.
const char* text_at(const vyr_metalib* lib, int32_t offset) {
  if (offset < 0) return kEmpty;
  return reinterpret_cast<const char*>(data_start(lib) + offset);
}

const vyr_meta* meta_at(const vyr_metalib* lib, int32_t offset) {
  if (offset < 0) return nullptr;
  return reinterpret_cast<const vyr_meta*>(data_start(lib) + offset);
}

const vyr_entry* entry_at(const vyr_metalib* lib, int32_t offset) {
  if (offset < 0) return nullptr;
  return reinterpret_cast<const vyr_entry*>(data_start(lib) + offset);
}

const vyr_entry* entry_unchecked(const vyr_meta* meta, int32_t index) {
  return reinterpret_cast<const vyr_entry*>(bytes(meta) + kMetaHeaderSize + kEntrySize * index);
}

bool checked(const vyr_metalib* lib) {
  if (vyr_metalib_header_ok(lib)) return true;
  vyr_set_last_error(VYR_ERR_BAD_METALIB);
  return false;
}

int compare_names(const char* a, const char* b) {
  return std::strcmp(a, b);  // strcmp compares as unsigned bytes
}

bool range_empty(const vyr_entry* member) { return i32(member, kEntMinId) > i32(member, kEntMaxId); }

}  // namespace

bool vyr_metalib_header_ok(const vyr_metalib* lib) {
  if (lib == nullptr) return false;
  return load_u16(bytes(lib) + kHdrMagic) == kMagic && load_u16(bytes(lib) + kHdrBuild) == kBuild &&
         i32(lib, kHdrFormat) == kFormatWord;
}

int32_t vyr_get_metalib_size(const vyr_metalib* lib) { return lib == nullptr ? 0 : i32(lib, kHdrTotalSize); }

const vyr_meta* vyr_find_meta_by_name(const vyr_metalib* lib, const char* name) {
  if (lib == nullptr || name == nullptr || !checked(lib)) return nullptr;
  const unsigned char* index = data_start(lib) + i32(lib, kHdrNameIndex);
  int32_t lo = 0, hi = i32(lib, kHdrMetaNum) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const unsigned char* record = index + kIndexRecordSize * mid;
    int order = compare_names(name, text_at(lib, load_i32(record)));
    if (order == 0) return meta_at(lib, load_i32(record + 4));
    if (order > 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

const vyr_meta* vyr_find_meta_by_id(const vyr_metalib* lib, int32_t id) {
  if (lib == nullptr || id == -1 || !checked(lib)) return nullptr;
  const unsigned char* index = data_start(lib) + i32(lib, kHdrIdIndex);
  int32_t lo = 0, hi = i32(lib, kHdrMetaNum) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const unsigned char* record = index + kIndexRecordSize * mid;
    int32_t key = load_i32(record);
    if (key == id) return meta_at(lib, load_i32(record + 4));
    if (id > key) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

const vyr_meta* vyr_scan_meta_by_name(const vyr_metalib* lib, const char* name) {
  if (lib == nullptr || name == nullptr) return nullptr;
  const unsigned char* list = data_start(lib) + i32(lib, kHdrMetaList);
  int32_t count = i32(lib, kHdrMetaNum);
  for (int32_t i = 0; i < count; ++i) {
    const vyr_meta* meta = meta_at(lib, load_i32(list + kIndexRecordSize * i));
    if (meta != nullptr && std::strcmp(vyr_get_meta_name(meta), name) == 0) return meta;
  }
  return nullptr;
}

const char* vyr_get_metalib_name(const vyr_metalib* lib) {
  if (lib == nullptr || !checked(lib)) return kEmpty;
  return reinterpret_cast<const char*>(bytes(lib) + kHdrName);
}

int32_t vyr_get_metalib_version(const vyr_metalib* lib) {
  if (lib == nullptr || !checked(lib)) return -1;
  return i32(lib, kHdrVersion);
}

int32_t vyr_get_metalib_build(const vyr_metalib* lib) {
  if (lib == nullptr) return -1;
  return static_cast<int16_t>(load_u16(bytes(lib) + kHdrBuild));
}

int32_t vyr_get_macro_count(const vyr_metalib* lib) { return lib == nullptr ? 0 : i32(lib, kHdrMacroNum); }
int32_t vyr_get_meta_count(const vyr_metalib* lib) { return lib == nullptr ? 0 : i32(lib, kHdrMetaNum); }

const vyr_meta* vyr_get_meta_by_index(const vyr_metalib* lib, int32_t index) {
  if (lib == nullptr || index < 0 || index >= i32(lib, kHdrMetaNum)) return nullptr;
  return meta_at(lib, load_i32(data_start(lib) + i32(lib, kHdrMetaList) + kIndexRecordSize * index));
}

uint32_t vyr_metalib_checksum(const vyr_metalib* lib) {
  if (lib == nullptr) return 0;
  int32_t words = i32(lib, kHdrTotalSize) / 4;
  uint32_t sum = 0;
  for (int32_t i = 0; i < words; ++i) sum ^= load_u32(bytes(lib) + 4 * i);
  return sum;
}

void vyr_seal_metalib(vyr_metalib* lib) {
  if (lib == nullptr) return;
  auto* p = reinterpret_cast<unsigned char*>(lib);
  store_i32(p + kHdrChecksum, 0);
  store_i32(p + kHdrChecksum, static_cast<int32_t>(vyr_metalib_checksum(lib)));
}

const vyr_metalib* vyr_get_metalib_of_meta(const vyr_meta* meta) {
  return meta == nullptr ? nullptr : lib_of_meta(meta);
}

const char* vyr_get_meta_name(const vyr_meta* meta) {
  return meta == nullptr ? kEmpty : text_at(lib_of_meta(meta), i32(meta, kMetaName));
}

int32_t vyr_get_meta_size(const vyr_meta* meta) {
  if (meta == nullptr) return 0;
  int32_t custom = i32(meta, kMetaCustomHostSize);
  return custom != 0 ? custom : i32(meta, kMetaHostSize);
}

int32_t vyr_get_meta_base_version(const vyr_meta* meta) { return meta == nullptr ? -1 : i32(meta, kMetaBaseVersion); }
int32_t vyr_get_meta_current_version(const vyr_meta* meta) { return meta == nullptr ? -1 : i32(meta, kMetaCurVersion); }
int32_t vyr_get_meta_type(const vyr_meta* meta) { return meta == nullptr ? -1 : i32(meta, kMetaType); }
int32_t vyr_get_meta_id(const vyr_meta* meta) { return meta == nullptr ? -1 : i32(meta, kMetaId); }
int32_t vyr_get_meta_entry_count(const vyr_meta* meta) { return meta == nullptr ? -1 : i32(meta, kMetaEntryNum); }
int32_t vyr_get_meta_offset(const vyr_meta* meta) { return meta == nullptr ? 0 : i32(meta, kMetaSelfOffset); }
int32_t vyr_get_meta_max_member_id(const vyr_meta* meta) { return meta == nullptr ? -1 : i32(meta, kMetaMaxMemberId); }
int32_t vyr_get_meta_net_size(const vyr_meta* meta) { return meta == nullptr ? 0 : i32(meta, kMetaNetSize); }
uint32_t vyr_get_meta_flags(const vyr_meta* meta) { return meta == nullptr ? 0 : load_u32(bytes(meta) + kMetaFlags); }

const char* vyr_get_meta_desc(const vyr_meta* meta) {
  return meta == nullptr ? kEmpty : text_at(lib_of_meta(meta), i32(meta, kMetaDesc));
}

int32_t vyr_get_meta_flag20(const vyr_meta* meta) { return (vyr_get_meta_flags(meta) & kMetaFlag20) != 0 ? 1 : 0; }

const vyr_entry* vyr_get_entry_by_index(const vyr_meta* meta, int32_t index) {
  if (meta == nullptr || index < 0 || index >= i32(meta, kMetaEntryNum)) return nullptr;
  return entry_unchecked(meta, index);
}

const vyr_entry* vyr_find_entry_by_name(const vyr_meta* meta, const char* name) {
  if (meta == nullptr || name == nullptr) return nullptr;
  int32_t index = vyr_find_entry_index_in(entry_unchecked(meta, 0), i32(meta, kMetaEntryNum), name);
  return index < 0 ? nullptr : entry_unchecked(meta, index);
}

int32_t vyr_find_entry_index(int32_t* index, const vyr_meta* meta, const char* name) {
  if (index == nullptr || meta == nullptr || name == nullptr || i32(meta, kMetaEntryNum) <= 0) {
    return VYR_ERR_ARGUMENT;
  }
  *index = vyr_find_entry_index_in(entry_unchecked(meta, 0), i32(meta, kMetaEntryNum), name);
  return *index < 0 ? -1 : 0;
}

int32_t vyr_find_entry_index_in(const vyr_entry* first, int32_t count, const char* name) {
  if (first == nullptr || name == nullptr || count < 1) return -1;
  const vyr_metalib* lib = lib_of_entry(first);
  for (int32_t i = 0; i < count; ++i) {
    const vyr_entry* entry = reinterpret_cast<const vyr_entry*>(bytes(first) + kEntrySize * i);
    if (std::strcmp(text_at(lib, i32(entry, kEntName)), name) == 0) return i;
  }
  return -1;
}

int32_t vyr_find_entry_by_id(int32_t* index, const vyr_meta* meta, int32_t id) {
  if (index == nullptr || meta == nullptr) return VYR_ERR_ARGUMENT;
  int32_t count = i32(meta, kMetaEntryNum);
  *index = -1;
  if (i32(meta, kMetaType) != VYR_META_UNION) {
    for (int32_t i = 0; i < count; ++i) {
      const vyr_entry* entry = entry_unchecked(meta, i);
      if ((load_u16(bytes(entry) + kEntFlags) & kEntFlagHasId) != 0 && i32(entry, kEntId) == id) {
        *index = i;
        return 0;
      }
    }
    return -1;
  }
  if (count <= 0) return -1;
  // Member 0 without an id range is the union's default member.
  int32_t fallback = range_empty(entry_unchecked(meta, 0)) ? 0 : -1;
  int64_t k = static_cast<int64_t>(id) - i32(entry_unchecked(meta, 0), kEntMinId);
  if (k >= 0 && k < count) {
    const vyr_entry* member = entry_unchecked(meta, static_cast<int32_t>(k));
    if (i32(member, kEntMinId) == id && !range_empty(member)) {
      *index = static_cast<int32_t>(k);
      return 0;
    }
  }
  if (count < 16) {
    for (int32_t i = 0; i < count; ++i) {
      const vyr_entry* member = entry_unchecked(meta, i);
      if (i32(member, kEntMinId) <= id && id <= i32(member, kEntMaxId)) {
        *index = i;
        return 0;
      }
    }
  } else {
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      const vyr_entry* member = entry_unchecked(meta, mid);
      if (range_empty(member) || id > i32(member, kEntMaxId)) {
        lo = mid + 1;
      } else if (id < i32(member, kEntMinId)) {
        hi = mid - 1;
      } else {
        *index = mid;
        return 0;
      }
    }
  }
  *index = fallback;
  return fallback < 0 ? -1 : 0;
}

const char* vyr_get_entry_name(const vyr_entry* entry) {
  return entry == nullptr ? kEmpty : text_at(lib_of_entry(entry), i32(entry, kEntName));
}
int32_t vyr_get_entry_type(const vyr_entry* entry) { return entry == nullptr ? -1 : i32(entry, kEntType); }
int32_t vyr_get_entry_version(const vyr_entry* entry) { return entry == nullptr ? -1 : i32(entry, kEntVersion); }
int32_t vyr_get_entry_count(const vyr_entry* entry) { return entry == nullptr ? 1 : i32(entry, kEntCount); }
int32_t vyr_get_entry_host_offset(const vyr_entry* entry) { return entry == nullptr ? -1 : i32(entry, kEntHostOffset); }
int32_t vyr_get_entry_net_offset(const vyr_entry* entry) { return entry == nullptr ? -1 : i32(entry, kEntNetOffset); }
uint16_t vyr_get_entry_flags(const vyr_entry* entry) {
  return entry == nullptr ? 0 : load_u16(bytes(entry) + kEntFlags);
}

int32_t vyr_get_entry_unit_size(const vyr_entry* entry) {
  if (entry == nullptr) return 0;
  int32_t custom = i32(entry, kEntCustomSize);
  return custom != 0 ? custom : i32(entry, kEntHostUnit);
}

int32_t vyr_get_entry_id(const vyr_entry* entry) {
  if (entry == nullptr) return -1;
  return (vyr_get_entry_flags(entry) & kEntFlagHasId) != 0 ? i32(entry, kEntId) : -1;
}

const char* vyr_get_entry_desc(const vyr_entry* entry) {
  return entry == nullptr ? kEmpty : text_at(lib_of_entry(entry), i32(entry, kEntDesc));
}
const char* vyr_get_entry_text2(const vyr_entry* entry) {
  return entry == nullptr ? kEmpty : text_at(lib_of_entry(entry), i32(entry, kEntText2));
}
const char* vyr_get_entry_text3(const vyr_metalib* lib, const vyr_entry* entry) {
  if (lib == nullptr || entry == nullptr) return kEmpty;
  return text_at(lib, i32(entry, kEntText3));
}
int32_t vyr_get_entry_flag2_08(const vyr_entry* entry) {
  return entry != nullptr && (load_u16(bytes(entry) + kEntFlags2) & 0x08) != 0 ? 1 : 0;
}

const void* vyr_get_entry_default(const vyr_entry* entry, int32_t* length) {
  if (length != nullptr) *length = 0;
  if (entry == nullptr || i32(entry, kEntDefault) < 0 || i32(entry, kEntDefaultLen) <= 0) return nullptr;
  if (length != nullptr) *length = i32(entry, kEntDefaultLen);
  return data_start(lib_of_entry(entry)) + i32(entry, kEntDefault);
}

const vyr_macros_group* vyr_get_entry_macros_group(const vyr_entry* entry) {
  if (entry == nullptr || i32(entry, kEntMacrosGroup) < 0) return nullptr;
  return reinterpret_cast<const vyr_macros_group*>(data_start(lib_of_entry(entry)) + i32(entry, kEntMacrosGroup));
}

const vyr_meta* vyr_get_entry_meta(const vyr_metalib* lib, const vyr_entry* entry) {
  if (lib == nullptr || entry == nullptr || i32(entry, kEntMeta) < 0 || !checked(lib)) return nullptr;
  return meta_at(lib, i32(entry, kEntMeta));
}

const vyr_entry* vyr_get_refer_entry(const vyr_entry* entry) {
  if (entry == nullptr || i32(entry, kEntReferWidth) <= 0) return nullptr;
  return entry_at(lib_of_entry(entry), i32(entry, kEntReferEntry));
}

const vyr_entry* vyr_get_select_entry(const vyr_entry* entry) {
  if (entry == nullptr || i32(entry, kEntType) != VYR_TYPE_UNION) return nullptr;
  return entry_at(lib_of_entry(entry), i32(entry, kEntSelectEntry));
}

const vyr_meta* vyr_get_meta_of_entry(const vyr_entry* entry) {
  return entry == nullptr ? nullptr : meta_of_entry(entry);
}

const vyr_macro* vyr_get_macro_by_index(const vyr_metalib* lib, int32_t index) {
  if (lib == nullptr || index < 0 || index >= i32(lib, kHdrMacroNum)) return nullptr;
  return reinterpret_cast<const vyr_macro*>(data_start(lib) + i32(lib, kHdrMacroTable) + kMacroSize * index);
}

const char* vyr_get_macro_name(const vyr_metalib* lib, const vyr_macro* macro) {
  if (lib == nullptr || macro == nullptr) return kEmpty;
  return text_at(lib, i32(macro, kMacroName));
}

int32_t vyr_get_macro_value(int32_t* value, const vyr_macro* macro) {
  if (value == nullptr || macro == nullptr) return -1;
  *value = i32(macro, kMacroValue);
  return 0;
}
