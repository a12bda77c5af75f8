// Entries found by dotted paths of entry names ("head.cmd") or by a byte
// offset in the host or net image of a record, and the largest packed size of
// a record. Every operation only reads the metalib and allocates nothing.
// Path components are at most 127 characters; blanks (space, tab, carriage
// return, line feed) around a component are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyr/vyr_metalib.h"

// ---- Paths by name -------------------------------------------------------------
// The entry at the end of `path`, or null. A first component "this" is
// dropped ("this" alone finds nothing); every other component names an entry
// of the record type reached so far (first match), and every component but
// the last must lead into a struct or union. An empty component, or one of
// 128 characters or more, finds nothing.
const vyr_entry* vyr_find_entry_by_path(const vyr_meta* meta, const char* path);
// As vyr_find_entry_by_path, also giving the sum of the host offsets along the
// path. Any entry on the path flagged VYR_ENTRY_NO_IO or VYR_ENTRY_POINTER, and
// a "this" after the first component, give VYR_ERR_NO_ENTRY_PATH, as does any
// path that cannot be followed. VYR_ERR_ARGUMENT for a null argument.
int32_t vyr_get_entry_by_path(const vyr_meta* meta, const vyr_entry** entry, int32_t* host_offset, const char* path);

// ---- Paths by offset -----------------------------------------------------------
// Writes the dotted path of the entry that covers `offset` in the host image
// of a `meta` record: at each level the first entry whose [offset, offset +
// unit size) holds it, descending into struct and union entries (not flagged
// VYR_ENTRY_NO_IO or VYR_ENTRY_POINTER) down to a scalar. The first name is
// written "this" when its index equals `start_index` (-1: never). Returns 0,
// VYR_ERR_NO_ENTRY_AT_OFFSET when no entry covers the offset at some level,
// VYR_ERR_OUTPUT_FULL when the text does not fit `size` (NUL included),
// VYR_ERR_ARGUMENT for a null meta or buffer or a size of 0.
int32_t vyr_entry_path_by_host_offset(const vyr_meta* meta, int32_t start_index, int32_t offset, char* buffer,
                                      size_t size);
// The same over net offsets and net unit sizes.
int32_t vyr_entry_path_by_net_offset(const vyr_meta* meta, int32_t start_index, int32_t offset, char* buffer,
                                     size_t size);
// The host-offset path in a 4128-byte buffer of the calling thread (valid
// until that thread's next call), or the empty text on failure, for a null
// meta or a negative offset.
inline constexpr size_t VYR_ENTRY_PATH_TEXT_SIZE = 4128;
const char* vyr_get_entry_path(const vyr_meta* meta, int32_t host_offset);

// ---- Offsets by path -----------------------------------------------------------
struct vyr_entry_offset {
  int32_t entry_index;  // index of the final entry in the meta that holds it
  int32_t host_offset;  // sum of the host offsets along the path
  int32_t meta_offset;  // data offset of the meta that holds the final entry
};
// Follows `path` from `meta` (no "this"; entries flagged VYR_ENTRY_NO_IO or
// VYR_ENTRY_POINTER end it). 0, or VYR_ERR_NO_OFFSET_PATH for a missing
// argument, an unknown or empty component, or a path that runs on past a
// scalar. *result is written only on success.
int32_t vyr_entry_offset_by_path(vyr_entry_offset* result, const vyr_meta* meta, const char* path);

struct vyr_scalar_field {
  int32_t net_offset;   // sum of the net offsets along the path
  int32_t host_offset;  // sum of the host offsets
  int32_t net_unit;     // net unit size of the final entry (or the type's unit size)
  int32_t type_index;   // type-table row when the path is a type name, else -1
};
// Locates a fixed-position 8-, 16- or 32-bit integer field named by `path`, so
// that it can be read straight from a packed buffer. A path that is a type
// name (ignoring case) gives that row's index and unit size for integer rows
// of 1 to 4 bytes and VYR_ERR_BAD_ENTRY_PATH for any other row. With
// start_index -1 a first component "this" is skipped; otherwise a first
// "this" stands for the entry at start_index. Every entry in front of one on
// the path must have a fixed size (VYR_ERR_PATH_NOT_FIXED) and not be flagged
// 0x200 (VYR_ERR_PATH_THROUGH_ARRAY); entries on the path must not have a size
// prefix, nor their records (VYR_ERR_PATH_THROUGH_ARRAY), nor be flagged
// VYR_ENTRY_NO_IO / VYR_ENTRY_POINTER (VYR_ERR_BAD_ENTRY_PATH). The final entry
// must be a single integer of 1 to 4 bytes without a refer field
// (VYR_ERR_PATH_NOT_FIXED). VYR_ERR_ARGUMENT for a null argument.
int32_t vyr_scalar_by_path(vyr_scalar_field* result, const vyr_meta* meta, int32_t start_index, const char* path);

// ---- Largest packed size -------------------------------------------------------
// The largest number of bytes one `meta` record packs into at `version` (0 or
// above the current version: the current version), counting entries present
// in that version and not flagged VYR_ENTRY_NO_IO; counted arrays at their
// full count, unions at their largest member, size prefixes included.
// Returns 0; VYR_ERR_ARGUMENT for a null argument; VYR_ERR_VERSION when the
// meta's base version, or its version indicator's minimum version, is above
// `version`; VYR_ERR_TOO_COMPLEX when records nest more than 32 levels deep
// (the total so far is still written).
int32_t vyr_meta_max_size(const vyr_meta* meta, int32_t version, int64_t* size);
