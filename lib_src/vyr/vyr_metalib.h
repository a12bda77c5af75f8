// Metalibs: read-only, position-independent blocks that describe record
// types (metas: structs and unions) with their typed entries, versions and
// links, plus named integer constants (macros). This header gives lookup by
// name and id and the accessors of metas and entries.
//
// Blocks are used in place, at any address: every pointer these functions
// return points into the block (texts included) and lives as long as it.
// Fields are read with little-endian loads. None of these functions allocates
// or changes the block, except vyr_seal_metalib. Any number of threads may
// read one block at once.
//
// Failures: a metalib header that fails its check (magic 726, build 11,
// format word 32) is reported through vyr_set_last_error(VYR_ERR_BAD_METALIB)
// together with the operation's empty answer; a meta or entry that is simply
// not found sets no code. "Empty text" below is a static "" returned instead
// of a null text.
#pragma once

#include <cstdint>

#include "vyr/vyr_error.h"

// Opaque handles: pointers to the first byte of a block, of a meta record and
// of an entry record. Never dereferenced as structures.
struct vyr_metalib;
struct vyr_meta;
struct vyr_entry;
struct vyr_macro;
struct vyr_macros_group;

// Buffer descriptor for packing and unpacking.
struct vyr_buffer {
  char* pszBuff;  // first byte
  int32_t iBuff;  // capacity or length, as each operation says
};

// Meta types (vyr_get_meta_type).
inline constexpr int32_t VYR_META_UNION = 0;
inline constexpr int32_t VYR_META_STRUCT = 1;

// Entry type codes (vyr_get_entry_type).
inline constexpr int32_t VYR_TYPE_UNION = 0;
inline constexpr int32_t VYR_TYPE_STRUCT = 1;
inline constexpr int32_t VYR_TYPE_TINYINT = 2;
inline constexpr int32_t VYR_TYPE_TINYUINT = 3;
inline constexpr int32_t VYR_TYPE_BYTE_RAW = 4;
inline constexpr int32_t VYR_TYPE_SMALLINT = 5;
inline constexpr int32_t VYR_TYPE_SMALLUINT = 6;
inline constexpr int32_t VYR_TYPE_INT = 7;
inline constexpr int32_t VYR_TYPE_UINT = 8;
inline constexpr int32_t VYR_TYPE_LONG = 9;    // 32-bit on every machine
inline constexpr int32_t VYR_TYPE_ULONG = 10;  // 32-bit on every machine
inline constexpr int32_t VYR_TYPE_BIGINT = 11;
inline constexpr int32_t VYR_TYPE_BIGUINT = 12;
inline constexpr int32_t VYR_TYPE_DATE = 13;
inline constexpr int32_t VYR_TYPE_TIME = 14;
inline constexpr int32_t VYR_TYPE_DATETIME = 15;
inline constexpr int32_t VYR_TYPE_MONEY = 16;
inline constexpr int32_t VYR_TYPE_FLOAT = 17;
inline constexpr int32_t VYR_TYPE_DOUBLE = 18;
inline constexpr int32_t VYR_TYPE_IP = 19;
inline constexpr int32_t VYR_TYPE_WCHAR = 20;  // 16-bit (char16_t)
inline constexpr int32_t VYR_TYPE_STRING = 21;
inline constexpr int32_t VYR_TYPE_WSTRING = 22;  // 16-bit units (char16_t)
inline constexpr int32_t VYR_TYPE_VOID = 23;

// Host forms of the date, time and address types.
struct vyr_date_t {
  int16_t year;
  uint8_t month;
  uint8_t day;
};
struct vyr_time_t {
  int16_t hours;
  uint8_t minutes;
  uint8_t seconds;
};
struct vyr_datetime_t {
  vyr_date_t date;
  vyr_time_t time;
};
using vyr_ip_t = uint32_t;
using vyr_wchar_t = char16_t;
static_assert(sizeof(vyr_date_t) == 4 && sizeof(vyr_time_t) == 4 && sizeof(vyr_datetime_t) == 8);

// Entry flags (vyr_get_entry_flags).
inline constexpr uint16_t VYR_ENTRY_NO_IO = 0x02;    // never sent or received
inline constexpr uint16_t VYR_ENTRY_POINTER = 0x04;  // host field holds a pointer
inline constexpr uint16_t VYR_ENTRY_HAS_ID = 0x08;   // union member with an id
inline constexpr uint16_t VYR_ENTRY_FIXED_SIZE = 0x20;
inline constexpr uint16_t VYR_ENTRY_IS_REFERRED = 0x40;  // another entry's count

// The deepest nesting of records that packing, unpacking, comparing and the
// size and path walks follow; a deeper record gives VYR_ERR_TOO_COMPLEX.
inline constexpr int VYR_MAX_NESTING = 32;

// ---- Metalib -------------------------------------------------------------------
// True when the header passes the check (magic, build, format word). Sets no
// last error. Null gives false.
bool vyr_metalib_header_ok(const vyr_metalib* lib);
// Total block size from the header (0 for null).
int32_t vyr_get_metalib_size(const vyr_metalib* lib);
// The meta named `name` (binary search of the name index; names compare as
// unsigned bytes, so case matters), or null. Null for a null argument; bad
// header: null and last error VYR_ERR_BAD_METALIB.
const vyr_meta* vyr_find_meta_by_name(const vyr_metalib* lib, const char* name);
// The meta with that id (binary search of the id index), or null. Null for a
// null block or id -1; bad header as above.
const vyr_meta* vyr_find_meta_by_id(const vyr_metalib* lib, int32_t id);
// The same answer as vyr_find_meta_by_name by a linear scan of the meta list;
// no header check.
const vyr_meta* vyr_scan_meta_by_name(const vyr_metalib* lib, const char* name);
// The library name; empty text for null; bad header: empty text + last error.
const char* vyr_get_metalib_name(const vyr_metalib* lib);
// The library version; -1 for null; bad header: -1 + last error.
int32_t vyr_get_metalib_version(const vyr_metalib* lib);
// The build word as a signed 16-bit number; -1 for null.
int32_t vyr_get_metalib_build(const vyr_metalib* lib);
// Number of macros; 0 for null.
int32_t vyr_get_macro_count(const vyr_metalib* lib);
// Number of metas; 0 for null.
int32_t vyr_get_meta_count(const vyr_metalib* lib);
// Meta number `index` in definition order, or null outside [0, metas).
const vyr_meta* vyr_get_meta_by_index(const vyr_metalib* lib, int32_t index);
// XOR of the first (total size / 4) 32-bit words, checksum word included:
// 0 for an intact block. 0 for null.
uint32_t vyr_metalib_checksum(const vyr_metalib* lib);
// Stores the checksum so that vyr_metalib_checksum gives 0. Writes the block:
// no other thread may use it meanwhile. Null does nothing.
void vyr_seal_metalib(vyr_metalib* lib);
// The block that holds `meta`; null for null.
const vyr_metalib* vyr_get_metalib_of_meta(const vyr_meta* meta);

// ---- Metas ---------------------------------------------------------------------
// A null meta gives the value in brackets.
const char* vyr_get_meta_name(const vyr_meta* meta);         // (empty text)
int32_t vyr_get_meta_size(const vyr_meta* meta);             // (0) custom host size, else host size
int32_t vyr_get_meta_base_version(const vyr_meta* meta);     // (-1)
int32_t vyr_get_meta_current_version(const vyr_meta* meta);  // (-1)
int32_t vyr_get_meta_type(const vyr_meta* meta);             // (-1) VYR_META_*
int32_t vyr_get_meta_id(const vyr_meta* meta);               // (-1)
int32_t vyr_get_meta_entry_count(const vyr_meta* meta);      // (-1)
int32_t vyr_get_meta_offset(const vyr_meta* meta);           // (0) own data offset
int32_t vyr_get_meta_max_member_id(const vyr_meta* meta);    // (-1)
const char* vyr_get_meta_desc(const vyr_meta* meta);         // (empty text)
int32_t vyr_get_meta_flag20(const vyr_meta* meta);           // (0) bit 0x20 of the flags
uint32_t vyr_get_meta_flags(const vyr_meta* meta);           // (0)
int32_t vyr_get_meta_net_size(const vyr_meta* meta);         // (0) nominal net size

// ---- Entries -------------------------------------------------------------------
// The entry at `index`, or null when the meta is null or the index lies
// outside [0, entries).
const vyr_entry* vyr_get_entry_by_index(const vyr_meta* meta, int32_t index);
// The first entry named `name`, or null (also for a null argument).
const vyr_entry* vyr_find_entry_by_name(const vyr_meta* meta, const char* name);
// 0 and the index of the first entry named `name`; -1 and index -1 when none
// has it; VYR_ERR_ARGUMENT for a null argument or a meta without entries.
int32_t vyr_find_entry_index(int32_t* index, const vyr_meta* meta, const char* name);
// Index (from `first`) of the first of `count` consecutive entries named
// `name`, or -1 (also for count < 1 or a null argument).
int32_t vyr_find_entry_index_in(const vyr_entry* first, int32_t count, const char* name);
// 0 and the index of the entry with that id; -1 and index -1 when there is
// none; VYR_ERR_ARGUMENT for a null argument. On a union, the member whose id
// range holds `id`, or member 0 when the first member has an empty range (the
// union's default member).
int32_t vyr_find_entry_by_id(int32_t* index, const vyr_meta* meta, int32_t id);

// A null entry gives the value in brackets.
const char* vyr_get_entry_name(const vyr_entry* entry);     // (empty text)
int32_t vyr_get_entry_type(const vyr_entry* entry);         // (-1) VYR_TYPE_*
int32_t vyr_get_entry_version(const vyr_entry* entry);      // (-1)
int32_t vyr_get_entry_count(const vyr_entry* entry);        // (1) 0 = no upper bound
int32_t vyr_get_entry_unit_size(const vyr_entry* entry);    // (0) custom size, else host unit size
int32_t vyr_get_entry_id(const vyr_entry* entry);           // (-1) id when flag 0x08, else -1
int32_t vyr_get_entry_host_offset(const vyr_entry* entry);  // (-1)
int32_t vyr_get_entry_net_offset(const vyr_entry* entry);   // (-1)
uint16_t vyr_get_entry_flags(const vyr_entry* entry);       // (0)
const char* vyr_get_entry_desc(const vyr_entry* entry);     // (empty text)
const char* vyr_get_entry_text2(const vyr_entry* entry);    // (empty text)
const char* vyr_get_entry_text3(const vyr_metalib* lib, const vyr_entry* entry);  // (empty text)
int32_t vyr_get_entry_flag2_08(const vyr_entry* entry);                           // (0)
// Default value as it lies in the host record, and its length in bytes; null
// and 0 when the entry has none (or is null).
const void* vyr_get_entry_default(const vyr_entry* entry, int32_t* length);
// The macro group that names the entry's values, or null.
const vyr_macros_group* vyr_get_entry_macros_group(const vyr_entry* entry);
// The meta of a struct or union entry (header checked), or null.
const vyr_meta* vyr_get_entry_meta(const vyr_metalib* lib, const vyr_entry* entry);
// The entry that holds this entry's element count, or null.
const vyr_entry* vyr_get_refer_entry(const vyr_entry* entry);
// The entry whose value selects this union entry's member, or null.
const vyr_entry* vyr_get_select_entry(const vyr_entry* entry);
// The meta that holds `entry`. REQUIRES: entry points into a block.
const vyr_meta* vyr_get_meta_of_entry(const vyr_entry* entry);

// ---- Macros (the rest of the macro operations live with the value texts) -------
// The macro at `index`, or null outside [0, macros) or for a null block.
const vyr_macro* vyr_get_macro_by_index(const vyr_metalib* lib, int32_t index);
// Its name; empty text for a null argument.
const char* vyr_get_macro_name(const vyr_metalib* lib, const vyr_macro* macro);
// 0 and the value; -1 for a null argument.
int32_t vyr_get_macro_value(int32_t* value, const vyr_macro* macro);
