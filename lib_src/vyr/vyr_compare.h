// Whether a newer edition of a metalib (or of one meta) can still exchange
// records with an older one: every record type of the old edition must exist
// in the new one with the same wire layout for every entry the old edition
// knows; the new edition may only add entries of higher versions, raise
// versions, or let counted arrays grow.
//
// Answers: 0 the same; 1 compatible, with differences; 2 incompatible, with
// one line of explanation written into `text` (cut to fit, NUL included) when
// text is given and size is not 0. Nothing is allocated; both blocks are only
// read, so any number of threads may compare at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vyr/vyr_metalib.h"

// VYR_ERR_ARGUMENT when either block is null. A new block whose header fails
// its check counts as holding no metas (last error VYR_ERR_BAD_METALIB).
// `reserved` is handed on to vyr_compare_meta.
int32_t vyr_compare_metalib(const vyr_metalib* new_lib, const vyr_metalib* old_lib, int32_t reserved, char* text,
                            size_t size);
// VYR_ERR_ARGUMENT when either meta is null; VYR_ERR_TOO_COMPLEX when the
// records nest more than 32 levels deep. Entries are matched in order, those
// of the new meta added after the old meta's current version being skipped.
// Nested records are compared too, unless either meta carries flag 0x100.
int32_t vyr_compare_meta(const vyr_meta* new_meta, const vyr_meta* old_meta, int32_t reserved, char* text, size_t size);
