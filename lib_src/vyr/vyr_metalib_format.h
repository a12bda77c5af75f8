// Byte layout of a metalib block: offsets of the fields of the header, the
// meta records, the entry records and the index records. All integers in a
// block are little-endian; readers load them with vyr_load_* below and never
// cast the block to structures. A "data offset" counts from the first byte
// after the 276-byte header; -1 in an offset field means none.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"

namespace vyr_format {

inline constexpr uint16_t kMagic = 726;
inline constexpr uint16_t kBuild = 11;
inline constexpr int32_t kFormatWord = 32;

// Header (276 bytes).
inline constexpr int kHeaderSize = 276;
inline constexpr int kHdrMagic = 0;      // uint16
inline constexpr int kHdrBuild = 2;      // uint16
inline constexpr int kHdrFormat = 4;     // int32
inline constexpr int kHdrTotalSize = 8;  // int32, header included
inline constexpr int kHdrChecksum = 12;  // uint32
inline constexpr int kHdrLibAttr = 32;
inline constexpr int kHdrMaxMetaNum = 40;
inline constexpr int kHdrMetaNum = 44;
inline constexpr int kHdrMaxMacroNum = 48;
inline constexpr int kHdrMacroNum = 52;
inline constexpr int kHdrMaxGroupNum = 56;
inline constexpr int kHdrGroupNum = 60;
inline constexpr int kHdrVersion = 72;
inline constexpr int kHdrMacroTable = 76;
inline constexpr int kHdrIdIndex = 80;
inline constexpr int kHdrNameIndex = 84;
inline constexpr int kHdrMetaList = 88;
inline constexpr int kHdrFirstMeta = 92;
inline constexpr int kHdrStrings = 96;
inline constexpr int kHdrStrings2 = 104;
inline constexpr int kHdrUsedEnd = 108;
inline constexpr int kHdrGroupIndex = 112;
inline constexpr int kHdrUsedEnd2 = 116;
inline constexpr int kHdrName = 148;  // char[128]
inline constexpr int kHdrNameSize = 128;

// Macro record (16 bytes): name, value, description, reserved.
inline constexpr int kMacroSize = 16;
inline constexpr int kMacroName = 0;
inline constexpr int kMacroValue = 4;
inline constexpr int kMacroDesc = 8;

// Index records (8 bytes each).
inline constexpr int kIndexRecordSize = 8;

// Macro group: count, 2 reserved, name-sorted list offset, value-sorted list
// offset (both relative to the group), then the name text in place.
inline constexpr int kGroupCount = 0;
inline constexpr int kGroupByName = 12;
inline constexpr int kGroupByValue = 16;
inline constexpr int kGroupName = 20;

// Meta record: 184-byte header, then 180-byte entries.
inline constexpr int kMetaHeaderSize = 184;
inline constexpr int kMetaFlags = 0;  // uint32
inline constexpr int kMetaId = 4;
inline constexpr int kMetaBaseVersion = 8;
inline constexpr int kMetaCurVersion = 12;
inline constexpr int kMetaType = 16;  // 1 struct, 0 union
inline constexpr int kMetaLength = 20;
inline constexpr int kMetaNetSize = 24;
inline constexpr int kMetaHostSize = 28;
inline constexpr int kMetaCustomHostSize = 32;
inline constexpr int kMetaMaxMemberId = 40;
inline constexpr int kMetaEntryNum = 44;
inline constexpr int kMetaSelfOffset = 60;
inline constexpr int kMetaPosition = 64;
inline constexpr int kMetaIsStruct = 72;
inline constexpr int kMetaAttr = 80;
inline constexpr int kMetaMinVer = 88;
inline constexpr int kMetaSizeInfoNetOff = 92;
inline constexpr int kMetaSizeInfoHostOff = 96;
inline constexpr int kMetaSizeInfoWidth = 100;
inline constexpr int kMetaSizeInfoKind = 104;  // -1 field, else prefix type row
inline constexpr int kMetaVerIndNetOff = 108;
inline constexpr int kMetaVerIndHostOff = 112;
inline constexpr int kMetaVerIndWidth = 116;
inline constexpr int kMetaName = 132;
inline constexpr int kMetaDesc = 136;
inline constexpr int kMetaLength2 = 164;

inline constexpr uint32_t kMetaFlagFixedSize = 0x01;
inline constexpr uint32_t kMetaFlagStandard = 0x04;
inline constexpr uint32_t kMetaFlag20 = 0x20;
inline constexpr uint32_t kMetaFlagNoDescend = 0x100;

inline constexpr int kEntrySize = 180;
inline constexpr int kEntId = 0;
inline constexpr int kEntVersion = 4;
inline constexpr int kEntType = 8;
inline constexpr int kEntName = 12;
inline constexpr int kEntHostSize = 16;
inline constexpr int kEntNetSize = 20;
inline constexpr int kEntHostUnit = 24;
inline constexpr int kEntNetUnit = 28;
inline constexpr int kEntCustomSize = 32;
inline constexpr int kEntCount = 36;
inline constexpr int kEntNetOffset = 40;
inline constexpr int kEntHostOffset = 44;
inline constexpr int kEntIdMacro = 48;
inline constexpr int kEntCountMacro = 56;
inline constexpr int kEntTypeRow = 60;
inline constexpr int kEntCustomSizeMacro = 64;
inline constexpr int kEntFlags = 68;   // uint16
inline constexpr int kEntFlags2 = 70;  // uint16
inline constexpr int kEntSizeInfoNetOff = 72;
inline constexpr int kEntSizeInfoWidth = 80;
inline constexpr int kEntSizeInfoKind = 84;  // -1 field, else prefix type row
inline constexpr int kEntReferWidth = 88;
inline constexpr int kEntReferHostOff = 92;
inline constexpr int kEntReferEntry = 96;
inline constexpr int kEntSelectWidth = 100;
inline constexpr int kEntSelectHostOff = 104;
inline constexpr int kEntSelectEntry = 108;
inline constexpr int kEntReserved112 = 112;
inline constexpr int kEntMeta = 120;
inline constexpr int kEntMaxId = 124;
inline constexpr int kEntMinId = 128;
inline constexpr int kEntMacro132 = 132;
inline constexpr int kEntMacro136 = 136;
inline constexpr int kEntDefaultLen = 140;
inline constexpr int kEntDesc = 144;
inline constexpr int kEntText2 = 148;
inline constexpr int kEntDefault = 152;
inline constexpr int kEntMacrosGroup = 156;
inline constexpr int kEntText3 = 160;
inline constexpr int kEntDistance = 164;

inline constexpr uint16_t kEntFlagNoIo = 0x02;
inline constexpr uint16_t kEntFlagPointer = 0x04;
inline constexpr uint16_t kEntFlagHasId = 0x08;
inline constexpr uint16_t kEntFlagFixedSize = 0x20;
inline constexpr uint16_t kEntFlagIsReferred = 0x40;

inline int32_t load_i32(const void* p) { return static_cast<int32_t>(plat::LoadLe32(p)); }
inline uint32_t load_u32(const void* p) { return plat::LoadLe32(p); }
inline uint16_t load_u16(const void* p) { return plat::LoadLe16(p); }
inline void store_i32(void* p, int32_t value) { plat::StoreLe32(p, static_cast<uint32_t>(value)); }
inline void store_u16(void* p, uint16_t v) { plat::StoreLe16(p, v); }

}  // namespace vyr_format
