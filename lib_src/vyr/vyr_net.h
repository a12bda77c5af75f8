// Network packing and unpacking of records described by a metalib.
//
// The net image of a record: its entries in order with nothing between them;
// numbers of 2, 4 or 8 bytes big-endian, bytes unchanged; counted arrays cut
// to their count; strings as a big-endian length prefix (the length counts
// the NUL) followed by the bytes and the NUL; wide strings likewise, their
// 16-bit units in host order; a union reduced to the member its selector
// picks; entries newer than the cut-off version left out; record lengths
// (size-info) and version indicators filled in by the packer.
//
// Neither call allocates or recurses (at most 32 nested record frames in the
// call's own storage) and neither keeps shared state: any number of threads
// may pack and unpack with one metalib at once. Each failure returns its
// result code (vyr_error.h) and writes a detail text into the calling
// thread's detail buffer (vyr_error_text), which every call empties first.
// Nothing is ever read or written outside the two buffers.
#pragma once

#include <cstdint>

#include "vyr/vyr_metalib.h"

// Packs the host record `host` of the struct `meta` into `net`.
// - cut_off_version: 0, or above the meta's current version, packs the current
//   version; otherwise only entries added in that version or earlier.
// - On entry net->iBuff is the capacity, host->iBuff the length of the host
//   data (at least one whole record of the meta).
// - On return net->iBuff holds the bytes written (after a failure: those
//   written before it). On success host->iBuff holds min(its value on entry,
//   vyr_get_meta_size(meta)); after a failure how far the packer had read.
// - Invalid arguments (null meta, union meta, null descriptor, null or empty
//   buffer) give VYR_ERR_ARGUMENT and leave both descriptors unchanged; a
//   refused cut-off version gives VYR_ERR_VERSION and sets both lengths to 0.
// - The host record is changed only in its version-indicator fields, which
//   receive the cut-off version; so a record whose meta has version
//   indicators must not be packed by two threads at once.
// Returns 0 or a negative result code.
int32_t vyr_host_to_net(const vyr_meta* meta, vyr_buffer* net, vyr_buffer* host, int32_t cut_off_version);

// Packs entry `index` of `meta` on its own: `host` holds the entry's first
// element and the room behind it, `net` the room for the image. The element
// count is the entry's array count (no refer); no version check and no
// size-info for the entry itself. Struct entries pack each element with
// vyr_host_to_net. On return net->iBuff holds the bytes written. An index
// outside the meta's entries gives VYR_ERR_ARGUMENT.
int32_t vyr_host_to_net_entry(const vyr_meta* meta, int32_t index, vyr_buffer* net, vyr_buffer* host,
                              int32_t cut_off_version);

// Unpacks the net image `net` into the host record `host` of the struct
// `meta` (note: host before net). Same as vyr_net_to_host_ex with keep 0.
int32_t vyr_net_to_host(const vyr_meta* meta, vyr_buffer* host, vyr_buffer* net, int32_t cut_off_version);

// Unpacks `net` into `host`.
// - cut_off_version: 0, or above the current version, means the current one.
//   A record's version is its version indicator's value from the image when
//   its meta has one and the value is not 0, else the enclosing record's
//   version (the cut-off version for the outermost record).
// - keep == 0 gives entries missing from the image (newer than the record
//   version) their default values (zero bytes when they have none); any other
//   value leaves their host bytes untouched.
// - On return net->iBuff holds the image bytes consumed; on success
//   host->iBuff holds min(its value on entry, meta size), after a failure how
//   far into the host record the unpacker had written. Invalid arguments leave
//   both unchanged; a refused version sets both to 0.
// - Every length read from the image is bounded by the image: a record length
//   (size-info) that is negative or points past the image end fails with
//   VYR_ERR_NET_NO_SPACE.
// Returns 0 or a negative result code.
int32_t vyr_net_to_host_ex(const vyr_meta* meta, vyr_buffer* host, vyr_buffer* net, int32_t cut_off_version, int keep);

// Unpacks entry `index` of `meta` on its own (the reverse of
// vyr_host_to_net_entry). Same as vyr_net_to_host_entry_ex with keep 0.
int32_t vyr_net_to_host_entry(const vyr_meta* meta, int32_t index, vyr_buffer* host, vyr_buffer* net,
                              int32_t cut_off_version);
int32_t vyr_net_to_host_entry_ex(const vyr_meta* meta, int32_t index, vyr_buffer* host, vyr_buffer* net,
                                 int32_t cut_off_version, int keep);
