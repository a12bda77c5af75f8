#include "vyr/vyr_compare.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "vyr/vyr_entry_path.h"
#include "vyr/vyr_metalib_format.h"

using namespace vyr_format;

namespace {

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
int32_t i32(const void* base, int offset) { return load_i32(bytes(base) + offset); }

constexpr int32_t kSame = 0;
constexpr int32_t kCompatible = 1;
constexpr int32_t kIncompatible = 2;

struct Message {
  char* text;
  size_t size;
};

int32_t incompatible(const Message& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t incompatible(const Message& m, const char* format, ...) {
  if (m.text != nullptr && m.size != 0) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m.text, m.size, format, arguments);
    va_end(arguments);
  }
  return kIncompatible;
}

bool header_ok(const vyr_metalib* lib) {
  return load_u16(bytes(lib) + kHdrMagic) == kMagic && load_u16(bytes(lib) + kHdrBuild) == kBuild;
}

const char* lib_name(const vyr_metalib* lib) { return reinterpret_cast<const char*>(bytes(lib) + kHdrName); }

bool is_record(const vyr_entry* entry) {
  int32_t type = vyr_get_entry_type(entry);
  return type == VYR_TYPE_STRUCT || type == VYR_TYPE_UNION;
}

const vyr_meta* nested_meta(const vyr_entry* entry) {
  return vyr_get_entry_meta(vyr_get_metalib_of_meta(vyr_get_meta_of_entry(entry)), entry);
}

// Steps that compare two metas as a whole; 0 when they agree.
int32_t compare_meta_heads(const vyr_meta* n, const vyr_meta* o, const Message& m) {
  const char* nn = vyr_get_meta_name(n);
  const char* on = vyr_get_meta_name(o);
  if (i32(n, kMetaCurVersion) < i32(o, kMetaCurVersion) || i32(n, kMetaEntryNum) < i32(o, kMetaEntryNum)) {
    return incompatible(m,
                        "IMPOSSIBLE! NewMeta->iCurVersion<%d> less than OldMeta->iCurVersion<%d> OR "
                        "NewMeta->iEntriesNum<%d> less than OldMeta->iEntriesNum<%d> maybe the ORDER passed meta "
                        "is WRONG.",
                        i32(n, kMetaCurVersion), i32(o, kMetaCurVersion), i32(n, kMetaEntryNum), i32(o, kMetaEntryNum));
  }
  bool is_struct = i32(n, kMetaType) == VYR_META_STRUCT;
  if (i32(n, kMetaType) != i32(o, kMetaType) || i32(n, kMetaId) != i32(o, kMetaId) ||
      i32(n, kMetaBaseVersion) != i32(o, kMetaBaseVersion) || i32(n, kMetaAttr) != i32(o, kMetaAttr) ||
      std::strcmp(nn, on) != 0 || (is_struct && i32(n, kMetaCustomHostSize) != i32(o, kMetaCustomHostSize))) {
    return incompatible(m, "COMMON ATTRIBUTE between META<%s> and META<%s> is different", nn, on);
  }
  if (is_struct) {
    for (int word : {kMetaSizeInfoWidth, kMetaSizeInfoKind, kMetaSizeInfoNetOff, kMetaVerIndWidth, kMetaVerIndNetOff}) {
      if (i32(n, word) != i32(o, word)) {
        return incompatible(m, "NET ATTRIBUTE between META<%s> and META<%s> is different", nn, on);
      }
    }
  }
  return 0;
}

// Compares new entry `ne` with old entry `oe`, both held by metas of type
// `meta_type`; 0 when they match. Sets *grown when a counted array grew.
int32_t compare_entries(const vyr_entry* ne, const vyr_entry* oe, const char* meta_name, int32_t meta_type, bool* grown,
                        const Message& m) {
  const char* nn = vyr_get_entry_name(ne);
  const char* on = vyr_get_entry_name(oe);
  bool counted = i32(ne, kEntReferWidth) > 0 && i32(oe, kEntReferWidth) > 0;
  int32_t nc = i32(ne, kEntCount), oc = i32(oe, kEntCount);
  if (counted ? nc < oc : nc != oc) {
    return incompatible(m, "ARRAY COUNT between META<%s>-->ENTRY<%s> and META<%s>-->ENTRY<%s> is uncompatible",
                        meta_name, nn, meta_name, on);
  }
  if (counted && nc > oc) *grown = true;
  bool same = i32(ne, kEntType) == i32(oe, kEntType) && i32(ne, kEntId) == i32(oe, kEntId) &&
              i32(ne, kEntCustomSize) == i32(oe, kEntCustomSize) && i32(ne, kEntVersion) == i32(oe, kEntVersion) &&
              std::strcmp(nn, on) == 0;
  if (same && !is_record(ne)) same = i32(ne, kEntHostUnit) == i32(oe, kEntHostUnit);
  if (same && meta_type == VYR_META_STRUCT) {
    same = i32(ne, kEntReferWidth) == i32(oe, kEntReferWidth) && i32(ne, kEntReferHostOff) == i32(oe, kEntReferHostOff);
  }
  if (same && meta_type == VYR_META_UNION) {
    same = i32(ne, kEntSelectWidth) == i32(oe, kEntSelectWidth) &&
           i32(ne, kEntSelectHostOff) == i32(oe, kEntSelectHostOff) && i32(ne, kEntMinId) == i32(oe, kEntMinId) &&
           i32(ne, kEntMaxId) == i32(oe, kEntMaxId);
  }
  if (!same) {
    return incompatible(m, "COMMON ATTRIBUTE between META<%s>-->ENTRY<%s> and META<%s>-->ENTRY<%s> is different",
                        meta_name, nn, meta_name, on);
  }
  if (i32(ne, kEntSizeInfoWidth) != i32(oe, kEntSizeInfoWidth) ||
      i32(ne, kEntSizeInfoKind) != i32(oe, kEntSizeInfoKind) ||
      i32(ne, kEntSizeInfoNetOff) != i32(oe, kEntSizeInfoNetOff)) {
    return incompatible(m, "NET ATTRIBUTE between META<%s>-->ENTRY<%s> and META<%s>-->ENTRY<%s> is different",
                        meta_name, nn, meta_name, on);
  }
  return 0;
}

}  // namespace

int32_t vyr_compare_meta(const vyr_meta* new_meta, const vyr_meta* old_meta, int32_t reserved, char* text,
                         size_t size) {
  (void)reserved;
  if (new_meta == nullptr || old_meta == nullptr) return VYR_ERR_ARGUMENT;
  const Message m{text, size};
  if (int32_t r = compare_meta_heads(new_meta, old_meta, m)) return r;
  const int32_t known = i32(old_meta, kMetaCurVersion);
  const bool descend = ((vyr_get_meta_flags(new_meta) | vyr_get_meta_flags(old_meta)) & kMetaFlagNoDescend) == 0;

  struct Frame {
    const vyr_meta* n;
    const vyr_meta* o;
    int32_t i, j;
    bool old_done;  // every old entry has found its counterpart
  };
  Frame stack[VYR_MAX_NESTING];
  int depth = 1;
  stack[0] = Frame{new_meta, old_meta, 0, 0, false};
  bool grown = false;
  while (depth > 0) {
    Frame& f = stack[depth - 1];
    const int32_t new_count = i32(f.n, kMetaEntryNum);
    const int32_t old_count = i32(f.o, kMetaEntryNum);
    if (f.i >= new_count) {
      if (!f.old_done) {
        const char* name = vyr_get_meta_name(f.n);
        return incompatible(m,
                            "New META<%s> has LESS EXPECTED ENTRY than Old META<%s>. may SOME ENTRY has been "
                            "DELETED OR version number is TUNED BIGGER.",
                            name, name);
      }
      --depth;
      if (depth > 0) {
        // The entry that led into the nested records has matched.
        Frame& parent = stack[depth - 1];
        if (++parent.j >= i32(parent.o, kMetaEntryNum)) {
          parent.j = 0;
          parent.old_done = true;
        }
        ++parent.i;
      }
      continue;
    }
    const vyr_entry* ne = vyr_get_entry_by_index(f.n, f.i);
    if (i32(ne, kEntVersion) > known) {
      ++f.i;  // added after the old edition: no counterpart
      continue;
    }
    if (f.old_done) {
      const char* name = vyr_get_meta_name(f.n);
      return incompatible(m,
                          "New META<%s> has MORE UNEXPECTED ENTRY than Old META<%s>. may the latest entry(ies) "
                          "is added WITHOUT assigning version number.",
                          name, name);
    }
    const vyr_entry* oe = vyr_get_entry_by_index(f.o, f.j);
    if (int32_t r = compare_entries(ne, oe, vyr_get_meta_name(f.n), i32(f.n, kMetaType), &grown, m)) return r;
    if (descend && is_record(ne) && (vyr_get_entry_flags(ne) & VYR_ENTRY_NO_IO) == 0) {
      const vyr_meta* inner_new = nested_meta(ne);
      const vyr_meta* inner_old = nested_meta(oe);
      if (inner_new != nullptr && inner_old != nullptr) {
        if (depth == VYR_MAX_NESTING) return VYR_ERR_TOO_COMPLEX;
        if (int32_t r = compare_meta_heads(inner_new, inner_old, m)) return r;
        stack[depth++] = Frame{inner_new, inner_old, 0, 0, false};
        continue;
      }
    }
    if (++f.j >= old_count) {
      f.j = 0;
      f.old_done = true;
    }
    ++f.i;
  }
  if (grown || i32(new_meta, kMetaBaseVersion) != i32(old_meta, kMetaBaseVersion) ||
      i32(new_meta, kMetaCurVersion) != i32(old_meta, kMetaCurVersion)) {
    return kCompatible;
  }
  return kSame;
}

int32_t vyr_compare_metalib(const vyr_metalib* new_lib, const vyr_metalib* old_lib, int32_t reserved, char* text,
                            size_t size) {
  if (new_lib == nullptr || old_lib == nullptr) return VYR_ERR_ARGUMENT;
  const Message m{text, size};
  const int32_t nv = i32(new_lib, kHdrVersion), ov = i32(old_lib, kHdrVersion);
  const int32_t nmax = i32(new_lib, kHdrMaxMetaNum), omax = i32(old_lib, kHdrMaxMetaNum);
  bool different = nv != ov || nmax != omax;
  if (nv < ov || nmax < omax) {
    return incompatible(m,
                        "IMPOSSIBLE! NewLib->iVersion<%d> less than OldLib->iVersion<%d> OR NewLib->iMaxMetaNum<%d> "
                        "less than OldLib->iMaxMetaNum<%d> maybe the ORDER passed metalib is WRONG.",
                        nv, ov, nmax, omax);
  }
  if (!header_ok(new_lib) || !header_ok(old_lib) || i32(new_lib, kHdrFormat) != i32(old_lib, kHdrFormat) ||
      std::memcmp(bytes(new_lib) + kHdrLibAttr, bytes(old_lib) + kHdrLibAttr, kHdrMaxMetaNum - kHdrLibAttr) != 0 ||
      std::strncmp(lib_name(new_lib), lib_name(old_lib), kHdrNameSize) != 0) {
    char nn[kHdrNameSize + 1] = {}, on[kHdrNameSize + 1] = {};
    std::memcpy(nn, lib_name(new_lib), kHdrNameSize);
    std::memcpy(on, lib_name(old_lib), kHdrNameSize);
    return incompatible(m, "COMMON ATTRIBUTE between METALIB<%s> and METALIB<%s> is different", nn, on);
  }
  const int32_t old_count = vyr_get_meta_count(old_lib);
  for (int32_t k = 0; k < old_count; ++k) {
    const vyr_meta* old_meta = vyr_get_meta_by_index(old_lib, k);
    if (old_meta == nullptr) continue;
    const vyr_meta* new_meta = vyr_find_meta_by_name(new_lib, vyr_get_meta_name(old_meta));
    if (new_meta == nullptr) {
      return incompatible(m, "EXPECTED META<%s> could NOT found in NewLib. ", vyr_get_meta_name(old_meta));
    }
    int32_t r = vyr_compare_meta(new_meta, old_meta, reserved, text, size);
    if (r == kIncompatible || r < 0) return r;
    if (r == kCompatible) different = true;
  }
  return different ? kCompatible : kSame;
}
