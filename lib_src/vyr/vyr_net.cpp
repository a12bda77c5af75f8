// Packing and unpacking walk the record tree with an explicit stack of
// frames, one per nested record, so that depth is bounded and nothing is
// allocated. Every access to the host record and the net image is checked
// against its buffer before it happens; all room arithmetic is 64-bit, so a
// large count or length cannot wrap a check.
#include "vyr/vyr_net.h"

#include <cstring>

#include "platform/byte_order.h"
#include "vyr/vyr_metalib_format.h"

using namespace vyr_format;

namespace {

constexpr const char* kSourceFile = "lib_src\\vyr\\vyr_net";

using u8 = unsigned char;

int32_t rd(const u8* base, int offset) { return load_i32(base + offset); }
uint16_t rd16(const u8* base, int offset) { return load_u16(base + offset); }

const u8* lib_data(const u8* meta) { return meta - rd(meta, kMetaSelfOffset); }
const char* name_of(const u8* meta_or_entry_lib_data, int32_t offset) {
  return offset < 0 ? "" : reinterpret_cast<const char*>(meta_or_entry_lib_data + offset);
}
const char* meta_name(const u8* meta) { return name_of(lib_data(meta), rd(meta, kMetaName)); }
const u8* entry_of(const u8* meta, int32_t index) { return meta + kMetaHeaderSize + kEntrySize * index; }
const u8* meta_of_entry(const u8* entry) { return entry - rd(entry, kEntDistance); }
const char* entry_name(const u8* entry) { return name_of(lib_data(meta_of_entry(entry)), rd(entry, kEntName)); }
const u8* entry_meta(const u8* entry) {
  int32_t offset = rd(entry, kEntMeta);
  return offset < 0 ? nullptr : lib_data(meta_of_entry(entry)) + offset;
}
bool is_union(const u8* meta) { return rd(meta, kMetaType) == VYR_META_UNION; }
int32_t meta_host_size(const u8* meta) {
  int32_t custom = rd(meta, kMetaCustomHostSize);
  return custom != 0 ? custom : rd(meta, kMetaHostSize);
}

bool valid_width(int32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// Big-endian store and load of an unsigned value in 1, 2, 4 or 8 bytes (a
// width that valid_width passes).
void put_be(u8* p, uint64_t value, int32_t width) {
  switch (width) {
    case 1: p[0] = static_cast<u8>(value); break;
    case 2: plat::StoreBe16(p, static_cast<uint16_t>(value)); break;
    case 4: plat::StoreBe32(p, static_cast<uint32_t>(value)); break;
    default: plat::StoreBe64(p, value); break;
  }
}
uint64_t get_be(const u8* p, int32_t width) {
  switch (width) {
    case 1: return p[0];
    case 2: return plat::LoadBe16(p);
    case 4: return plat::LoadBe32(p);
    default: return plat::LoadBe64(p);
  }
}
// A version or a record length as the wire gives it: 1 and 2 bytes unsigned,
// 4 bytes signed, 8 bytes the low 32 bits taken as signed.
int32_t wire_int(const u8* p, int32_t width) {
  uint64_t v = get_be(p, width);
  if (width == 1 || width == 2) return static_cast<int32_t>(v);
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}
// A count or selector in the host record (little-endian): 1 and 2 bytes
// unsigned, 4 bytes signed, 8 bytes the low 32 bits.
int32_t host_int(const u8* p, int32_t width) {
  switch (width) {
    case 1: return p[0];
    case 2: return load_u16(p);
    default: return load_i32(p);  // 4, or the low word of 8 (little-endian)
  }
}
void store_host_version(u8* p, int32_t version, int32_t width) {
  switch (width) {
    case 1: p[0] = static_cast<u8>(version); break;
    case 2: store_u16(p, static_cast<uint16_t>(version)); break;
    case 4: store_i32(p, version); break;
    default: {
      int64_t wide = version;
      store_i32(p, static_cast<int32_t>(wide));
      store_i32(p + 4, static_cast<int32_t>(wide >> 32));
    }
  }
}

uint64_t width_limit(int32_t width) { return width >= 8 ? UINT64_MAX : ((uint64_t{1} << (8 * width)) - 1); }

// Copies `count` units of `unit` bytes, reversing the bytes of each unit
// (host little-endian <-> wire big-endian); 1-byte units travel unchanged.
void copy_units(u8* to, const u8* from, int64_t count, int32_t to_step, int32_t from_step, int32_t unit) {
  for (int64_t k = 0; k < count; ++k) {
    const u8* s = from + k * from_step;
    u8* d = to + k * to_step;
    if (unit == 1) {
      d[0] = s[0];
    } else {
      for (int32_t i = 0; i < unit; ++i) d[i] = s[unit - 1 - i];
    }
  }
}

struct Frame {
  const u8* meta;
  const u8* entry;          // entry that led here; null for the outermost record
  int32_t remaining;        // elements still to walk, the current one included
  int32_t index;            // current entry
  int32_t start_index;      // 0, or the selected member of a union
  int32_t si_width;         // 0: no size-info
  u8* si_at;                // where the size-info lies (net); null when it is a field not yet known
  int32_t si_field_offset;  // >= 0: the size-info is a field at this offset inside the element image
  bool si_prefix;           // the size-info is a prefix in front of the element
  u8* host;                 // current element
  u8* host_end;             // limit
  u8* net_start;            // start of the current element's image
  int64_t host_done;        // host bytes of the current element read/written so far
  int32_t version;          // entries newer than this are left out (packing: the cut-off) or absent (unpacking)
};

#define ENTRY_SUFFIX(entry, meta) \
  vyr_append_error_text("; entry<%s> of meta<%s> %s:%d", entry_name(entry), meta_name(meta), kSourceFile, __LINE__)

bool check_arguments(const vyr_meta* meta, vyr_buffer* net, vyr_buffer* host) {
  if (meta == nullptr || net == nullptr || host == nullptr ||
      rd(reinterpret_cast<const u8*>(meta), kMetaType) == VYR_META_UNION) {
    vyr_append_error_text(
        "; invalid parameters: a_pstMeta<%p>==NULL or a_pstMeta->iType==VYR_TYPE_UNION or a_pstNext<%p>==NULL "
        "or a_pstHost<%p>==NULL",
        static_cast<const void*>(meta), static_cast<void*>(net), static_cast<void*>(host));
    return false;
  }
  if (net->pszBuff == nullptr || net->iBuff <= 0 || host->pszBuff == nullptr || host->iBuff <= 0) {
    vyr_append_error_text(
        "; invalid parameters: a_pstNet->pszBuff<%p>==NULL or a_pstNet->iBuff<%u><=0 or "
        "a_pstHost->pszBuff<%p>==NULL or a_pstHost->iBuff<%u><=0",
        static_cast<void*>(net->pszBuff), static_cast<unsigned>(net->iBuff), static_cast<void*>(host->pszBuff),
        static_cast<unsigned>(host->iBuff));
    return false;
  }
  return true;
}

// Element count of `entry` in the host element at `element`: its array
// count, or the value of its refer field. Returns false (and the result
// code) when the refer field lies outside the host buffer or its value
// lies outside 0..count.
bool element_count(const u8* entry, const u8* meta, const u8* element, const u8* host_end, int32_t* n, int32_t* code) {
  int32_t count = rd(entry, kEntCount);
  int32_t refer_width = rd(entry, kEntReferWidth);
  if (refer_width <= 0) {
    *n = count;
    return true;
  }
  int32_t refer_offset = rd(entry, kEntReferHostOff);
  int32_t read_width = refer_width >= 8 ? 4 : refer_width;
  if (!valid_width(refer_width) || refer_offset < 0 || host_end - element < int64_t{refer_offset} + read_width) {
    vyr_append_error_text("; host-buffer NOT enough: host_start<%p> host_end<%p> unit_size<%u> count<%d>",
                          static_cast<const void*>(element + refer_offset), static_cast<const void*>(host_end),
                          static_cast<unsigned>(refer_width), 1);
    ENTRY_SUFFIX(entry, meta);
    *code = VYR_ERR_HOST_NO_SPACE;
    return false;
  }
  int32_t value = host_int(element + refer_offset, refer_width);
  if (value < 0 || (count != 0 && value > count)) {
    vyr_append_error_text(
        "; invalid refer value: expect refer_value<%d> in [0, array_count<%d>] about entry<%s> of meta<%s>", value,
        count, entry_name(entry), meta_name(meta));
    *code = VYR_ERR_REFER_VALUE;
    return false;
  }
  *n = value;
  return true;
}

// The member index chosen by a union entry's select field, or -1 when none.
// Returns false (HOST_NO_SPACE) when the select field lies outside the host.
bool select_member(const u8* entry, const u8* meta, const u8* record_meta, const u8* element, const u8* host_end,
                   int32_t* member, int32_t* code) {
  int32_t width = rd(entry, kEntSelectWidth);
  int32_t offset = rd(entry, kEntSelectHostOff);
  int32_t selector = 0;
  if (width > 0) {
    int32_t read_width = width >= 8 ? 4 : width;
    if (!valid_width(width) || offset < 0 || host_end - element < int64_t{offset} + read_width) {
      vyr_append_error_text("; host-buffer NOT enough: host_start<%p> host_end<%p> unit_size<%u> count<%d>",
                            static_cast<const void*>(element + offset), static_cast<const void*>(host_end),
                            static_cast<unsigned>(width), 1);
      ENTRY_SUFFIX(entry, meta);
      *code = VYR_ERR_HOST_NO_SPACE;
      return false;
    }
    selector = host_int(element + offset, width);
  }
  int32_t index = -1;
  vyr_find_entry_by_id(&index, reinterpret_cast<const vyr_meta*>(record_meta), selector);
  *member = index;
  return true;
}

// Size-info that a record's meta gives itself (a field of the record or a
// prefix); false, with the frame's size-info cleared, when it gives none.
bool meta_size_info(Frame& frame, const u8* meta) {
  frame.si_width = 0;
  frame.si_at = nullptr;
  frame.si_field_offset = -1;
  frame.si_prefix = false;
  int32_t width = rd(meta, kMetaSizeInfoWidth);
  if (!valid_width(width)) return false;
  frame.si_width = width;
  if (rd(meta, kMetaSizeInfoKind) == -1) {
    frame.si_field_offset = rd(meta, kMetaSizeInfoNetOff);
  } else {
    frame.si_prefix = true;
  }
  return true;
}

// Size-info of a nested record reached through `entry` (of the enclosing
// record whose current element image starts at `parent_net_start`).
void nested_size_info(Frame& frame, const u8* entry, const u8* record_meta, u8* parent_net_start) {
  if (meta_size_info(frame, record_meta)) return;
  int32_t width = rd(entry, kEntSizeInfoWidth);
  if (!valid_width(width)) return;
  frame.si_width = width;
  if (rd(entry, kEntSizeInfoKind) != -1) {
    frame.si_prefix = true;
    return;
  }
  int32_t field = rd(entry, kEntSizeInfoNetOff);
  int32_t own = rd(entry, kEntNetOffset);
  if (field < own) {
    frame.si_at = parent_net_start + field;  // a field earlier in the enclosing record
  } else {
    frame.si_field_offset = field - own;  // a field inside the record itself
  }
}

// The size-info field of an entry lying earlier in the enclosing record, or null.
u8* earlier_size_field(const u8* entry, u8* parent_net_start, int32_t* width) {
  *width = rd(entry, kEntSizeInfoWidth);
  if (!valid_width(*width) || rd(entry, kEntSizeInfoKind) != -1) return nullptr;
  int32_t field = rd(entry, kEntSizeInfoNetOff);
  if (field >= rd(entry, kEntNetOffset) || field < 0) return nullptr;
  return parent_net_start + field;
}

// ============================================================================
// The walk shared by packing and unpacking
// ============================================================================

// Walker visits a record tree in image order with an explicit frame stack:
// entries in turn, each counted array element by element, nested records and
// selected union members as new frames. The side (Packer or Unpacker, which
// derives from Walker<itself>) says what each step does:
//   bool left_out(const Frame&, entry)      the entry has no part in the walk
//   bool absent(const Frame&, entry)        the image lacks it: set_missing fills the host
//   int32_t set_missing(f, entry, p, n, &after)
//   int32_t on_empty(Frame&, entry)         an entry with no elements
//   int32_t on_nothing_selected(Frame& parent, entry)
//   int32_t check_record(record_meta)       before a nested record is entered
//   int32_t enter(Frame& f, const Frame& parent)   once its frame is set up
//   int32_t complete_element(Frame&)
//   int32_t fail_start(const Frame&)        no room for an element's image
//   int32_t string_element(f, entry, p, limit, buffer, width, custom, left, wide)
//                                           one string of a string entry in a host field of `buffer` bytes
//   void copy_simple(p, n, host_unit, net_unit)   a simple entry's units, once checked
// Net is `u8` for packing and `const u8` for unpacking.
template <typename Side, typename Net>
class Walker {
 public:
  Net* net_pos() const { return pos_; }
  int64_t host_reached(const u8* host_base) const {
    if (depth_ == 0) return 0;
    const Frame& f = frames_[depth_ - 1];
    return (f.host - host_base) + f.host_done;
  }
  // n elements of a string or simple entry at p (one entry on its own).
  int32_t run_entry(const u8* meta, const u8* entry, u8* p, const u8* limit, int32_t n) {
    pos_ = net_base_;
    Frame f{};
    f.meta = meta;
    u8* after = nullptr;
    return leaf(f, entry, p, limit, n, &after);
  }

 protected:
  Walker(const u8* outer_meta, Net* net_base, Net* net_end)
      : outer_meta_(outer_meta), net_base_(net_base), net_end_(net_end) {}

  Side& side() { return static_cast<Side&>(*this); }

  int32_t leaf(const Frame& f, const u8* entry, u8* p, const u8* limit, int32_t n, u8** after) {
    int32_t type = rd(entry, kEntType);
    if (type == VYR_TYPE_STRING || type == VYR_TYPE_WSTRING) {
      return leaf_strings(f, entry, p, limit, n, type == VYR_TYPE_WSTRING, after);
    }
    return leaf_simple(entry, f.meta, p, limit, n, after);
  }

  // n strings of a string entry, each in a host field of the custom size
  // (the rest of the host data without one), behind a size prefix of the
  // entry's size-info width.
  int32_t leaf_strings(const Frame& f, const u8* entry, u8* p, const u8* limit, int32_t n, bool wide, u8** end) {
    int32_t width = rd(entry, kEntSizeInfoWidth);
    int32_t custom = rd(entry, kEntCustomSize);
    if (!valid_width(width)) {
      vyr_append_error_text("; string entry has no sizeinfo prefix");
      ENTRY_SUFFIX(entry, f.meta);
      return VYR_ERR_ARGUMENT;
    }
    for (int32_t k = 0; k < n; ++k) {
      int64_t room = limit - p;
      // The buffer never reaches past the host data, whatever the custom size says.
      int64_t buffer = custom > 0 ? (custom < room ? custom : room) : room;
      int32_t code = side().string_element(f, entry, p, limit, buffer, width, custom, n - k, wide);
      if (code != 0) return code;
      p += buffer;  // the whole field, clipped to the host data
    }
    *end = p;
    return 0;
  }

  // n numbers (or bytes) of a simple entry, each unit turned between the
  // host's order and the wire's by the side's copy_units.
  int32_t leaf_simple(const u8* entry, const u8* meta, u8* p, const u8* limit, int32_t n, u8** end) {
    int32_t host_unit = rd(entry, kEntHostUnit);
    int32_t net_unit = rd(entry, kEntNetUnit);
    if (net_unit <= 0 || host_unit < net_unit) {
      vyr_append_error_text("; invalid unit sizes: host<%d> net<%d>", host_unit, net_unit);
      ENTRY_SUFFIX(entry, meta);
      return VYR_ERR_ARGUMENT;
    }
    if (limit - p < int64_t{host_unit} * n) {
      vyr_append_error_text("; host-buffer NOT enough: host_start<%p> host_end<%p> unit_size<%u> count<%d>",
                            static_cast<void*>(p), static_cast<const void*>(limit), static_cast<unsigned>(host_unit),
                            n);
      ENTRY_SUFFIX(entry, meta);
      return VYR_ERR_HOST_NO_SPACE;
    }
    if (net_end_ - pos_ < int64_t{net_unit} * n) {
      vyr_append_error_text("; net-buffer NOT enough: net_start<%p> net_end<%p> unit_size<%u> count<%d>",
                            static_cast<const void*>(pos_), static_cast<const void*>(net_end_),
                            static_cast<unsigned>(net_unit), n);
      ENTRY_SUFFIX(entry, meta);
      return VYR_ERR_NET_NO_SPACE;
    }
    side().copy_simple(p, n, host_unit, net_unit);
    pos_ += int64_t{net_unit} * n;
    *end = p + int64_t{host_unit} * n;
    return 0;
  }

  // The outermost record's frame, its size-info from the meta alone.
  Frame& begin(u8* host, u8* host_end, int32_t version) {
    pos_ = net_base_;
    Frame& outer = frames_[0];
    outer.meta = outer_meta_;
    outer.entry = nullptr;
    outer.remaining = 1;
    outer.start_index = 0;
    outer.index = 0;  // start_element sets it again; the i686 optimiser cannot see that
    outer.host = host;
    outer.host_end = host_end;
    outer.host_done = 0;
    outer.version = version;
    meta_size_info(outer, outer_meta_);
    depth_ = 1;
    return outer;
  }

  // Places the image of the frame's next element at the net position,
  // behind its prefix when the size-info is one.
  int32_t start_element(Frame& f) {
    if (pos_ > net_end_) return side().fail_start(f);
    if (f.si_prefix) {
      if (net_end_ - pos_ < f.si_width) return side().fail_start(f);
      f.si_at = const_cast<u8*>(pos_);
      pos_ += f.si_width;
    }
    f.net_start = const_cast<u8*>(pos_);
    if (f.si_field_offset >= 0) f.si_at = f.net_start + f.si_field_offset;
    f.index = f.start_index;
    f.host_done = 0;
    return 0;
  }

  int32_t push_record(Frame& parent, const u8* entry, u8* p, int32_t n) {
    const u8* record_meta = entry_meta(entry);
    if (record_meta == nullptr) {
      vyr_append_error_text("; record entry without a meta");
      ENTRY_SUFFIX(entry, parent.meta);
      return VYR_ERR_ARGUMENT;
    }
    int32_t start = 0;
    if (rd(entry, kEntType) == VYR_TYPE_UNION || is_union(record_meta)) {
      int32_t code = 0;
      if (!select_member(entry, parent.meta, record_meta, parent.host, parent.host_end, &start, &code)) {
        return code;
      }
      if (start < 0 || start >= rd(record_meta, kMetaEntryNum) ||
          rd(entry_of(record_meta, start), kEntVersion) > parent.version) {
        return side().on_nothing_selected(parent, entry);
      }
    }
    if (depth_ >= VYR_MAX_NESTING) {
      vyr_append_error_text("; meta<%s> is too complex, contains more than %d layers of children",
                            meta_name(outer_meta_), VYR_MAX_NESTING);
      return VYR_ERR_TOO_COMPLEX;
    }
    if (int32_t code = side().check_record(record_meta); code != 0) return code;
    Frame& f = frames_[depth_];
    f.meta = record_meta;
    f.entry = entry;
    f.remaining = n;
    f.start_index = start;
    f.host = p;
    f.host_end = parent.host_end;
    f.version = parent.version;
    nested_size_info(f, entry, record_meta, parent.net_start);
    ++depth_;
    return side().enter(f, parent);
  }

  // Walks the frames from the outermost record's first element on.
  int32_t walk() {
    while (depth_ > 0) {
      Frame& f = frames_[depth_ - 1];
      bool union_frame = is_union(f.meta);
      int32_t end_index = union_frame ? f.start_index + 1 : rd(f.meta, kMetaEntryNum);
      if (f.index >= end_index) {
        if (int32_t code = side().complete_element(f); code != 0) return code;
        continue;
      }
      const u8* entry = entry_of(f.meta, f.index);
      ++f.index;
      uint16_t flags = rd16(entry, kEntFlags);
      if (side().left_out(f, entry) || (flags & kEntFlagNoIo) != 0) continue;
      if ((flags & kEntFlagPointer) != 0) {
        vyr_append_error_text("; pointer entries are not supported");
        ENTRY_SUFFIX(entry, f.meta);
        return VYR_ERR_ARGUMENT;
      }
      int32_t n = 0, code = 0;
      if (!element_count(entry, f.meta, f.host, f.host_end, &n, &code)) return code;
      if (n == 0) {
        if (int32_t c = side().on_empty(f, entry); c != 0) return c;
        continue;
      }
      int32_t host_offset = rd(entry, kEntHostOffset);
      if (host_offset < 0 || host_offset > f.host_end - f.host) {
        vyr_append_error_text("; host-buffer NOT enough: host_start<%p> host_end<%p> unit_size<%u> count<%d>",
                              static_cast<void*>(f.host), static_cast<void*>(f.host_end), 0u, n);
        ENTRY_SUFFIX(entry, f.meta);
        return VYR_ERR_HOST_NO_SPACE;
      }
      u8* p = f.host + host_offset;
      u8* after = nullptr;
      if (side().absent(f, entry)) {
        if (int32_t c = side().set_missing(f, entry, p, n, &after); c != 0) return c;
        f.host_done = after - f.host;
        continue;
      }
      int32_t type = rd(entry, kEntType);
      if (type == VYR_TYPE_STRUCT || type == VYR_TYPE_UNION) {
        if (int32_t c = push_record(f, entry, p, n); c != 0) return c;
        continue;
      }
      if (type == VYR_TYPE_STRING || type == VYR_TYPE_WSTRING) {
        code = leaf_strings(f, entry, p, f.host_end, n, type == VYR_TYPE_WSTRING, &after);
      } else {
        code = leaf_simple(entry, f.meta, p, f.host_end, n, &after);
      }
      if (code != 0) return code;
      f.host_done = after - f.host;
    }
    return 0;
  }

  const u8* outer_meta_;
  Net* net_base_;
  Net* net_end_;
  Net* pos_ = nullptr;
  Frame frames_[VYR_MAX_NESTING];
  int depth_ = 0;
};

// ============================================================================
// Packing
// ============================================================================

class Packer : public Walker<Packer, u8> {
 public:
  Packer(const u8* outer_meta, u8* net_base, u8* net_end, int32_t version)
      : Walker(outer_meta, net_base, net_end), version_(version) {}

  int32_t run(u8* host, u8* host_end) {
    Frame& outer = begin(host, host_end, version_);
    if (int32_t code = start_element(outer); code != 0) return code;
    if (int32_t code = write_version(outer_meta_, host, host_end); code != 0) return code;
    return walk();
  }

 private:
  friend class Walker<Packer, u8>;

  // Entries newer than the cut-off version are not packed at all.
  bool left_out(const Frame& f, const u8* entry) const { return rd(entry, kEntVersion) > f.version; }
  bool absent(const Frame&, const u8*) const { return false; }
  int32_t set_missing(const Frame&, const u8*, u8*, int32_t, u8**) { return 0; }
  // An empty entry or an unselected union still owes its size field, when
  // that lies earlier in the enclosing record, a 0.
  int32_t on_empty(Frame& f, const u8* entry) {
    int32_t width = 0;
    if (u8* field = earlier_size_field(entry, f.net_start, &width)) return write_size(field, width, 0, f);
    return 0;
  }
  int32_t on_nothing_selected(Frame& parent, const u8* entry) { return on_empty(parent, entry); }
  int32_t check_record(const u8* record_meta) const {
    if (version_ < rd(record_meta, kMetaMinVer)) {
      vyr_append_error_text(
          "; invalid cut-off version: expect a_iVersion<%d> NOT less than min_ver<%d> of meta<%s>'s versionindicator",
          version_, rd(record_meta, kMetaMinVer), meta_name(record_meta));
      return VYR_ERR_VERSION;
    }
    return 0;
  }
  int32_t enter(Frame& f, const Frame&) {
    if (int32_t code = write_version(f.meta, f.host, f.host_end); code != 0) return code;
    return start_element(f);
  }
  int32_t fail_start(const Frame& f) { return fail_net_pos(f, VYR_ERR_NET_NO_SPACE); }
  int32_t fail_net_pos(const Frame& f, int32_t code);
  int32_t write_size(u8* at, int32_t width, int64_t length, const Frame& f);
  int32_t complete_element(Frame& f);
  int32_t string_element(const Frame& f, const u8* entry, const u8* p, const u8* limit, int64_t buffer, int32_t width,
                         int32_t custom, int32_t left, bool wide);
  void copy_simple(const u8* p, int32_t n, int32_t host_unit, int32_t net_unit) {
    copy_units(pos_, p, n, net_unit, host_unit, net_unit);
  }
  int32_t write_version(const u8* meta, u8* element, u8* host_end);

  int32_t version_;
};

int32_t Packer::write_version(const u8* meta, u8* element, u8* host_end) {
  int32_t width = rd(meta, kMetaVerIndWidth);
  if (!valid_width(width)) return 0;
  int32_t offset = rd(meta, kMetaVerIndHostOff);
  if (offset < 0 || host_end - element < int64_t{offset} + width) {
    vyr_append_error_text(
        "; host-buffer NOT enough: meta<%s>, a_pszHostBase<%p>, a_pszHostEnd<%p>, version-indicator offset<%u> "
        "and size<%u>",
        meta_name(meta), static_cast<void*>(element), static_cast<void*>(host_end), static_cast<unsigned>(offset),
        static_cast<unsigned>(width));
    vyr_append_error_text("; %s:%d", kSourceFile, __LINE__);
    return VYR_ERR_HOST_NO_SPACE;
  }
  store_host_version(element + offset, version_, width);
  return 0;
}

int32_t Packer::write_size(u8* at, int32_t width, int64_t length, const Frame& f) {
  if (length < 0 || static_cast<uint64_t>(length) > width_limit(width)) {
    vyr_append_error_text(
        "; sizeinfo numeric overflow: real_value<%d> value_limit<%u> entry<%s> meta<%s> unpacked_entry_count<%d>",
        static_cast<int32_t>(length), static_cast<unsigned>(width_limit(width)), f.entry ? entry_name(f.entry) : "",
        meta_name(f.meta), f.remaining);
    return VYR_ERR_SIZEINFO_OVERFLOW;
  }
  if (at < net_base_ || net_end_ - at < width) {
    vyr_append_error_text(
        "; net-buffer NOT enough: pszNetStart<%p> pszNetEnd<%p> entry<%s> meta<%s> unpacked_entry_count<%d>",
        static_cast<void*>(at), static_cast<void*>(net_end_), f.entry ? entry_name(f.entry) : "", meta_name(f.meta),
        f.remaining);
    return VYR_ERR_NET_NO_SPACE;
  }
  put_be(at, static_cast<uint64_t>(length), width);
  return 0;
}

int32_t Packer::fail_net_pos(const Frame& f, int32_t code) {
  vyr_append_error_text(
      "; net-buffer NOT enough: pszNetStart<%p> pszNetEnd<%p> entry<%s> meta<%s> unpacked_entry_count<%d>",
      static_cast<void*>(pos_), static_cast<void*>(net_end_), f.entry ? entry_name(f.entry) : "", meta_name(f.meta),
      f.remaining);
  return code;
}

int32_t Packer::complete_element(Frame& f) {
  f.remaining -= 1;
  int32_t size = meta_host_size(f.meta);
  f.host += size;
  if (f.si_width > 0) {
    int32_t code = write_size(f.si_at, f.si_width, pos_ - f.net_start, f);
    if (code != 0) return code;
  }
  if (depth_ > 1) frames_[depth_ - 2].host_done += size;
  if (f.remaining > 0) {
    if (int32_t code = write_version(f.meta, f.host, f.host_end); code != 0) return code;
    return start_element(f);
  }
  --depth_;
  return 0;
}

int32_t Packer::string_element(const Frame& f, const u8* entry, const u8* p, const u8* limit, int64_t buffer,
                               int32_t width, int32_t custom, int32_t left, bool wide) {
  if (buffer <= 0) {
    vyr_append_error_text("; host-buffer NOT enough: host_start<%p> host_end<%p> unit_size<%u> count<%d>",
                          static_cast<const void*>(p), static_cast<const void*>(limit), static_cast<unsigned>(custom),
                          left);
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_HOST_NO_SPACE;
  }
  int64_t length;
  if (!wide) {
    const void* nul = std::memchr(p, 0, static_cast<size_t>(buffer));
    if (nul == nullptr) {
      vyr_append_error_text(
          "; string length error: real_len<%d> available_len<%d> net_start<%p> net_end<%p> custom_size<%u>",
          static_cast<int32_t>(buffer), static_cast<int32_t>(buffer), static_cast<void*>(pos_),
          static_cast<void*>(net_end_), static_cast<unsigned>(custom));
      ENTRY_SUFFIX(entry, f.meta);
      return VYR_ERR_STRING_LENGTH;
    }
    length = static_cast<const u8*>(nul) - p + 1;
  } else {
    int64_t units = 0;
    while (units < buffer / 2 && load_u16(p + 2 * units) != 0) ++units;
    length = 2 * units + 2;
    if (length > buffer) {
      vyr_append_error_text(
          "; wstring length error: real_len<%d> available_len<%d> net_start<%p> net_end<%p> custom_size<%u>",
          static_cast<int32_t>(length), static_cast<int32_t>(buffer), static_cast<void*>(pos_),
          static_cast<void*>(net_end_), static_cast<unsigned>(custom));
      ENTRY_SUFFIX(entry, f.meta);
      return VYR_ERR_STRING_LENGTH;
    }
  }
  if (net_end_ - pos_ < width + length) {
    vyr_append_error_text("; net-buffer NOT enough: real_len<%d> sizeinfo_size<%u> net_start<%p> net_end<%p>",
                          static_cast<int32_t>(length), static_cast<unsigned>(width), static_cast<void*>(pos_),
                          static_cast<void*>(net_end_));
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_NET_NO_SPACE;
  }
  if (static_cast<uint64_t>(length) > width_limit(width)) {
    vyr_append_error_text("; sizeinfo numeric overflow: real_value<%d> value_limit<%u>", static_cast<int32_t>(length),
                          static_cast<unsigned>(width_limit(width)));
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_SIZEINFO_OVERFLOW;
  }
  put_be(pos_, static_cast<uint64_t>(length), width);
  std::memcpy(pos_ + width, p, static_cast<size_t>(length));
  pos_ += width + length;
  return 0;
}

// ============================================================================
// Unpacking
// ============================================================================

class Unpacker : public Walker<Unpacker, const u8> {
 public:
  Unpacker(const u8* outer_meta, const u8* net_base, const u8* net_end, int keep)
      : Walker(outer_meta, net_base, net_end), keep_(keep) {}

  int32_t run(u8* host, u8* host_end, int32_t version) {
    Frame& outer = begin(host, host_end, version);
    if (int32_t code = start_element(outer); code != 0) return code;
    return walk();
  }

 private:
  friend class Walker<Unpacker, const u8>;

  bool left_out(const Frame&, const u8*) const { return false; }
  // Entries newer than the record's version are not in its image.
  bool absent(const Frame& f, const u8* entry) const { return rd(entry, kEntVersion) > f.version; }
  int32_t set_missing(const Frame& f, const u8* entry, u8* p, int32_t n, u8** end);
  int32_t on_empty(Frame&, const u8*) { return 0; }
  // Nothing selected: nothing read, host bytes unchanged.
  int32_t on_nothing_selected(Frame&, const u8*) { return 0; }
  int32_t check_record(const u8*) const { return 0; }
  int32_t enter(Frame& f, const Frame& parent) {
    if (int32_t code = start_element(f); code != 0) return code;
    f.version = record_version(f.meta, f.net_start, parent.version);
    if (f.version < rd(f.meta, kMetaBaseVersion) || f.version < rd(f.meta, kMetaMinVer)) {
      vyr_append_error_text(
          "; invalid cut-off version: expect cut-off version<%d> NOT less than max(base_ver<%d>, min_ver<%d>) about "
          "meta<%s>",
          f.version, rd(f.meta, kMetaBaseVersion), rd(f.meta, kMetaMinVer), meta_name(f.meta));
      return VYR_ERR_VERSION;
    }
    return 0;
  }
  int32_t fail_start(const Frame& f) { return fail_size(f, pos_, f.si_width); }
  int32_t record_version(const u8* meta, const u8* image_start, int32_t fallback) const;
  int32_t complete_element(Frame& f);
  int32_t string_element(const Frame& f, const u8* entry, u8* p, const u8* limit, int64_t buffer, int32_t width,
                         int32_t custom, int32_t left, bool wide);
  void copy_simple(u8* p, int32_t n, int32_t host_unit, int32_t net_unit) {
    copy_units(p, pos_, n, host_unit, net_unit, net_unit);
  }
  int32_t fail_size(const Frame& f, const u8* at, int32_t length);

  int keep_;
};

int32_t Unpacker::record_version(const u8* meta, const u8* image_start, int32_t fallback) const {
  int32_t width = rd(meta, kMetaVerIndWidth);
  if (!valid_width(width)) return fallback;
  int32_t offset = rd(meta, kMetaVerIndNetOff);
  if (offset < 0 || image_start < net_base_ || net_end_ - image_start < int64_t{offset} + width) return fallback;
  int32_t value = wire_int(image_start + offset, width);
  return value != 0 ? value : fallback;
}

int32_t Unpacker::fail_size(const Frame& f, const u8* at, int32_t length) {
  vyr_append_error_text(
      "; net-buffer NOT enough: pszNetStart<%p> pszNetEnd<%p> sizeinfo<%d> entry<%s> meta<%s> unpacked_entry_count<%d>",
      static_cast<const void*>(at), static_cast<const void*>(net_end_), length, f.entry ? entry_name(f.entry) : "",
      meta_name(f.meta), f.remaining);
  return VYR_ERR_NET_NO_SPACE;
}

int32_t Unpacker::complete_element(Frame& f) {
  f.remaining -= 1;
  int32_t size = meta_host_size(f.meta);
  f.host += size;
  if (depth_ > 1) frames_[depth_ - 2].host_done += size;
  if (f.si_width > 0) {
    // The record's length is the peer's word: it must lie inside the image.
    const u8* at = f.si_at;
    if (at < net_base_ || net_end_ - at < f.si_width) return fail_size(f, at, 0);
    int32_t length = wire_int(at, f.si_width);
    if (f.si_width == 8 && get_be(at, 8) > static_cast<uint64_t>(INT32_MAX)) length = -1;
    if (length < 0 || net_end_ - f.net_start < length)
      return fail_size(f, f.net_start + (length < 0 ? 0 : length), length);
    pos_ = f.net_start + length;
  }
  if (f.remaining > 0) {
    if (int32_t code = start_element(f); code != 0) return code;
    if (depth_ > 1) {
      const Frame& parent = frames_[depth_ - 2];
      f.version = record_version(f.meta, f.net_start, parent.version);
    }
    return 0;
  }
  --depth_;
  return 0;
}

int32_t Unpacker::set_missing(const Frame& f, const u8* entry, u8* p, int32_t n, u8** end) {
  int32_t type = rd(entry, kEntType);
  int32_t custom = rd(entry, kEntCustomSize);
  int64_t room = f.host_end - p;
  int64_t element;
  if (custom > 0) {
    element = custom;
  } else if (type == VYR_TYPE_STRING || type == VYR_TYPE_WSTRING) {
    element = room;  // the rest of the record
  } else if (type == VYR_TYPE_STRUCT || type == VYR_TYPE_UNION) {
    const u8* record_meta = entry_meta(entry);
    element = record_meta != nullptr ? meta_host_size(record_meta) : rd(entry, kEntHostUnit);
  } else {
    element = rd(entry, kEntHostUnit);
  }
  int32_t default_length = rd(entry, kEntDefaultLen);
  int32_t default_offset = rd(entry, kEntDefault);
  bool has_default = !keep_ && default_offset >= 0 && default_length > 0;
  if (element < 0 || element * n > room || (has_default && default_length > element)) {
    vyr_append_error_text(
        "; failed to set default value, entry<%s>, count<%d>, meta<%s>, pszHostStart<%p>, pszHostEnd<%p>",
        entry_name(entry), n, meta_name(f.meta), static_cast<void*>(p), static_cast<void*>(f.host_end));
    return VYR_ERR_HOST_NO_SPACE;
  }
  if (!keep_) {
    if (has_default) {
      const u8* value = lib_data(meta_of_entry(entry)) + default_offset;
      for (int32_t k = 0; k < n; ++k) std::memcpy(p + element * k, value, static_cast<size_t>(default_length));
    } else {
      std::memset(p, 0, static_cast<size_t>(element * n));
    }
  }
  *end = p + element * n;
  return 0;
}

int32_t Unpacker::string_element(const Frame& f, const u8* entry, u8* p, const u8*, int64_t buffer, int32_t width,
                                 int32_t custom, int32_t, bool wide) {
  const int32_t min_length = wide ? 2 : 1;
  if (net_end_ - pos_ <= width) {
    vyr_append_error_text("; net-buffer NOT enough: expect end<%p> > (start<%p> + sizeinfo<%u>)",
                          static_cast<const void*>(net_end_), static_cast<const void*>(pos_),
                          static_cast<unsigned>(width));
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_NET_NO_SPACE;
  }
  uint64_t raw = get_be(pos_, width);
  int64_t length = width == 4 ? int64_t{static_cast<int32_t>(static_cast<uint32_t>(raw))}
                              : (raw > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(raw));
  if (length < min_length) {
    if (wide) {
      vyr_append_error_text(
          "; net-buffer wstring length error: expect length<%d> >= min_wstring_len<2>, start<%p>, sizeinfo<%u>)",
          static_cast<int32_t>(length), static_cast<const void*>(pos_), static_cast<unsigned>(width));
    } else {
      vyr_append_error_text(
          "; net-buffer string length error: expect length<%d> >= min_string_len<1>, start<%p>, sizeinfo<%u>)",
          static_cast<int32_t>(length), static_cast<const void*>(pos_), static_cast<unsigned>(width));
    }
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_NET_NO_SPACE;
  }
  if (net_end_ - pos_ - width < length) {
    vyr_append_error_text("; net-buffer NOT enough: expect (end<%p> - start<%p>) >= (length<%d> + sizeinfo<%u>)",
                          static_cast<const void*>(net_end_), static_cast<const void*>(pos_),
                          static_cast<int32_t>(length), static_cast<unsigned>(width));
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_NET_NO_SPACE;
  }
  if (length > buffer) {
    vyr_append_error_text(
        wide ? "; has NO sapce for wstring's null: length<%d> buffer_size<%d>, start<%p> end<%p> custom_size<%u>)"
             : "; has NO sapce for string's null: length<%d> buffer_size<%d>, start<%p> end<%p> custom_size<%u>)",
        static_cast<int32_t>(length), static_cast<int32_t>(buffer), static_cast<const void*>(pos_),
        static_cast<const void*>(net_end_), static_cast<unsigned>(custom));
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_STRING_LENGTH;
  }
  const u8* data = pos_ + width;
  if (!wide && data[length - 1] != 0) {
    vyr_append_error_text(
        "; string from net-buffer format error: expect last_char_of_string<%d> is null_char<0>, net_start<%p> "
        "length<%d> sizeinfo<%u>",
        static_cast<int>(static_cast<signed char>(data[length - 1])), static_cast<const void*>(pos_),
        static_cast<int32_t>(length), static_cast<unsigned>(width));
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_STRING_LENGTH;
  }
  if (wide && load_u16(data + length - 2) != 0) {
    vyr_append_error_text(
        "; wstring from net-buffer format error: expect last_char_of_wstring<%hu> is null_wchar<0>, net_start<%p> "
        "length<%d> sizeinfo<%u>",
        static_cast<unsigned short>(load_u16(data + length - 2)), static_cast<const void*>(pos_),
        static_cast<int32_t>(length), static_cast<unsigned>(width));
    ENTRY_SUFFIX(entry, f.meta);
    return VYR_ERR_STRING_LENGTH;
  }
  std::memcpy(p, data, static_cast<size_t>(length));
  pos_ = data + length;
  return 0;
}

int32_t effective_version(const u8* meta, int32_t cut_off) {
  int32_t current = rd(meta, kMetaCurVersion);
  return (cut_off == 0 || cut_off > current) ? current : cut_off;
}

bool has_version_indicator(const u8* meta) { return valid_width(rd(meta, kMetaVerIndWidth)); }

// The lengths a whole-record call gives back once its side has run: net the
// bytes reached; host, after success, its length clipped to the meta's host
// size, after a failure how far the side had read or written. Returns code.
template <typename Side>
int32_t finish_whole(const Side& side, int32_t code, const vyr_meta* meta, vyr_buffer* net, vyr_buffer* host) {
  const u8* host_base = reinterpret_cast<const u8*>(host->pszBuff);
  net->iBuff = static_cast<int32_t>(side.net_pos() - reinterpret_cast<const u8*>(net->pszBuff));
  if (code == 0) {
    int32_t size = vyr_get_meta_size(meta);
    if (size < host->iBuff) host->iBuff = size;
  } else {
    host->iBuff = static_cast<int32_t>(side.host_reached(host_base));
  }
  return code;
}

}  // namespace

int32_t vyr_host_to_net(const vyr_meta* meta, vyr_buffer* net, vyr_buffer* host, int32_t cut_off_version) {
  vyr_clear_error_text();
  if (!check_arguments(meta, net, host)) return VYR_ERR_ARGUMENT;
  const u8* m = reinterpret_cast<const u8*>(meta);
  int32_t v = effective_version(m, cut_off_version);
  if (v < rd(m, kMetaBaseVersion)) {
    vyr_append_error_text("; invalid parameter: expect a_iVersion<%d> NOT less than base_version<%d> of meta<%s>", v,
                          rd(m, kMetaBaseVersion), meta_name(m));
    net->iBuff = 0;
    host->iBuff = 0;
    return VYR_ERR_VERSION;
  }
  if (has_version_indicator(m) && v < rd(m, kMetaMinVer)) {
    vyr_append_error_text(
        "; invalid parameter: expect a_iVersion<%d> NOT less than min_ver<%d> of meta<%s>'s versionindicator", v,
        rd(m, kMetaMinVer), meta_name(m));
    net->iBuff = 0;
    host->iBuff = 0;
    return VYR_ERR_VERSION;
  }
  if (has_version_indicator(m)) {
    int32_t offset = rd(m, kMetaVerIndHostOff), width = rd(m, kMetaVerIndWidth);
    if (offset < 0 || host->iBuff < int64_t{offset} + width) {
      vyr_append_error_text(
          "; host-buffer NOT enough: meta<%s>, a_pszHostBase<%p>, a_pszHostEnd<%p>, version-indicator offset<%u> "
          "and size<%u>",
          meta_name(m), static_cast<void*>(host->pszBuff), static_cast<void*>(host->pszBuff + host->iBuff),
          static_cast<unsigned>(offset), static_cast<unsigned>(width));
      vyr_append_error_text("; %s:%d", kSourceFile, __LINE__);
      net->iBuff = 0;
      host->iBuff = 0;
      return VYR_ERR_HOST_NO_SPACE;
    }
  }
  u8* net_base = reinterpret_cast<u8*>(net->pszBuff);
  u8* host_base = reinterpret_cast<u8*>(host->pszBuff);
  Packer packer(m, net_base, net_base + net->iBuff, v);
  return finish_whole(packer, packer.run(host_base, host_base + host->iBuff), meta, net, host);
}

int32_t vyr_net_to_host_ex(const vyr_meta* meta, vyr_buffer* host, vyr_buffer* net, int32_t cut_off_version, int keep) {
  vyr_clear_error_text();
  if (!check_arguments(meta, net, host)) return VYR_ERR_ARGUMENT;
  const u8* m = reinterpret_cast<const u8*>(meta);
  int32_t v = effective_version(m, cut_off_version);
  int32_t base = rd(m, kMetaBaseVersion), current = rd(m, kMetaCurVersion), min_ver = rd(m, kMetaMinVer);
  if (v < base) {
    vyr_append_error_text("; invalid parameter: expect a_iVersion<%d> in [base_ver<%d>, cur_ver<%d>] of meta<%s>", v,
                          base, current, meta_name(m));
    net->iBuff = 0;
    host->iBuff = 0;
    return VYR_ERR_VERSION;
  }
  if (has_version_indicator(m) && v < min_ver) {
    vyr_append_error_text(
        "; invalid parameter: expect a_iVersion<%d> NOT less than min_ver<%d> of meta<%s>'s versionindicator", v,
        min_ver, meta_name(m));
    net->iBuff = 0;
    host->iBuff = 0;
    return VYR_ERR_VERSION;
  }
  const u8* net_base = reinterpret_cast<const u8*>(net->pszBuff);
  const u8* net_end = net_base + net->iBuff;
  // The record version comes from the image when the meta carries one.
  int32_t record_version = v;
  if (has_version_indicator(m)) {
    const u8* image = net_base;
    int32_t width = rd(m, kMetaSizeInfoWidth);
    if (valid_width(width) && rd(m, kMetaSizeInfoKind) != -1) image += width;
    int32_t offset = rd(m, kMetaVerIndNetOff), vwidth = rd(m, kMetaVerIndWidth);
    if (offset >= 0 && net_end - image >= int64_t{offset} + vwidth) {
      int32_t value = wire_int(image + offset, vwidth);
      if (value != 0) record_version = value;
    }
    if (record_version < base || record_version > current || record_version < min_ver) {
      vyr_append_error_text(
          "; invalid versionindicator value: expect indicator<%d> in [base_ver<%d>, cur_ver<%d>] and indicator<%d> NOT "
          "less than min_ver<%d> of meta<%s>'s versionindicator, a_iVersion<%d>",
          record_version, base, current, record_version, min_ver, meta_name(m), v);
      net->iBuff = 0;
      host->iBuff = 0;
      return VYR_ERR_VERSION_INDICATOR;
    }
  }
  u8* host_base = reinterpret_cast<u8*>(host->pszBuff);
  Unpacker unpacker(m, net_base, net_end, keep);
  return finish_whole(unpacker, unpacker.run(host_base, host_base + host->iBuff, record_version), meta, net, host);
}

int32_t vyr_net_to_host(const vyr_meta* meta, vyr_buffer* host, vyr_buffer* net, int32_t cut_off_version) {
  return vyr_net_to_host_ex(meta, host, net, cut_off_version, 0);
}

namespace {

// Common checks of the single-entry calls; null entry on failure.
const u8* single_entry(const vyr_meta* meta, int32_t index, vyr_buffer* net, vyr_buffer* host, int32_t* code) {
  *code = 0;
  if (meta == nullptr || net == nullptr || host == nullptr || net->pszBuff == nullptr || net->iBuff <= 0 ||
      host->pszBuff == nullptr || host->iBuff <= 0) {
    vyr_append_error_text("; invalid parameters: a_pstMeta<%p> a_pstNet<%p> a_pstHost<%p>",
                          static_cast<const void*>(meta), static_cast<void*>(net), static_cast<void*>(host));
    *code = VYR_ERR_ARGUMENT;
    return nullptr;
  }
  const vyr_entry* entry = vyr_get_entry_by_index(meta, index);
  if (entry == nullptr) {
    vyr_append_error_text("; invalid parameter: entry index<%d> out of range [0, %d) of meta<%s>", index,
                          vyr_get_meta_entry_count(meta), vyr_get_meta_name(meta));
    *code = VYR_ERR_ARGUMENT;
    return nullptr;
  }
  const u8* e = reinterpret_cast<const u8*>(entry);
  if ((rd16(e, kEntFlags) & kEntFlagPointer) != 0 || rd(e, kEntType) == VYR_TYPE_UNION) {
    vyr_append_error_text("; pointer and union entries cannot be packed on their own");
    ENTRY_SUFFIX(e, reinterpret_cast<const u8*>(meta));
    *code = VYR_ERR_ARGUMENT;
    return nullptr;
  }
  return e;
}

// The elements of a struct entry one by one through the whole-record call
// `whole(record meta, element net, element host)`, each element's image
// behind the one before. `out_of_room(host offset, net bytes so far, unit,
// elements left)` gives the result code of a buffer that ends first, else 0.
// net->iBuff becomes the net bytes of the elements done.
template <typename OutOfRoom, typename Whole>
int32_t each_record_element(const u8* entry, vyr_buffer* net, vyr_buffer* host, OutOfRoom out_of_room, Whole whole) {
  const vyr_meta* record_meta = reinterpret_cast<const vyr_meta*>(entry_meta(entry));
  int32_t n = rd(entry, kEntCount);
  int32_t unit = rd(entry, kEntHostUnit);
  int64_t done = 0;
  int32_t code = 0;
  for (int32_t k = 0; k < n && code == 0; ++k) {
    int64_t offset = int64_t{unit} * k;
    code = out_of_room(offset, done, unit, n - k);
    if (code != 0) break;
    vyr_buffer element_net{net->pszBuff + done, static_cast<int32_t>(net->iBuff - done)};
    vyr_buffer element_host{host->pszBuff + offset, static_cast<int32_t>(host->iBuff - offset)};
    code = whole(record_meta, &element_net, &element_host);
    done += element_net.iBuff;
  }
  net->iBuff = static_cast<int32_t>(done);
  return code;
}

// The n elements of a string or simple entry on their own; net->iBuff
// becomes the net bytes the side reached.
template <typename Side>
int32_t run_single(Side side, const u8* m, const u8* entry, vyr_buffer* host, vyr_buffer* net, int32_t n) {
  u8* host_base = reinterpret_cast<u8*>(host->pszBuff);
  int32_t code = side.run_entry(m, entry, host_base, host_base + host->iBuff, n);
  net->iBuff = static_cast<int32_t>(side.net_pos() - reinterpret_cast<const u8*>(net->pszBuff));
  return code;
}

}  // namespace

int32_t vyr_host_to_net_entry(const vyr_meta* meta, int32_t index, vyr_buffer* net, vyr_buffer* host,
                              int32_t cut_off_version) {
  vyr_clear_error_text();
  int32_t code = 0;
  const u8* entry = single_entry(meta, index, net, host, &code);
  if (entry == nullptr) return code;
  const u8* m = reinterpret_cast<const u8*>(meta);
  int32_t n = rd(entry, kEntCount);
  u8* host_base = reinterpret_cast<u8*>(host->pszBuff);
  u8* net_base = reinterpret_cast<u8*>(net->pszBuff);
  if (rd(entry, kEntType) == VYR_TYPE_STRUCT) {
    auto out_of_room = [&](int64_t offset, int64_t written, int32_t unit, int32_t left) {
      if (offset >= host->iBuff) {
        vyr_append_error_text("; host-buffer NOT enough: host_start<%p> host_end<%p> unit_size<%u> count<%d>",
                              static_cast<void*>(host_base + host->iBuff), static_cast<void*>(host_base + host->iBuff),
                              static_cast<unsigned>(unit), left);
        ENTRY_SUFFIX(entry, m);
        return VYR_ERR_HOST_NO_SPACE;
      }
      if (written >= net->iBuff) {
        vyr_append_error_text("; net-buffer NOT enough: net_start<%p> net_end<%p> unit_size<%u> count<%d>",
                              static_cast<void*>(net_base + written), static_cast<void*>(net_base + net->iBuff),
                              static_cast<unsigned>(unit), left);
        ENTRY_SUFFIX(entry, m);
        return VYR_ERR_NET_NO_SPACE;
      }
      return 0;
    };
    auto whole = [&](const vyr_meta* record, vyr_buffer* element_net, vyr_buffer* element_host) {
      return vyr_host_to_net(record, element_net, element_host, cut_off_version);
    };
    return each_record_element(entry, net, host, out_of_room, whole);
  }
  return run_single(Packer(m, net_base, net_base + net->iBuff, cut_off_version), m, entry, host, net, n);
}

int32_t vyr_net_to_host_entry_ex(const vyr_meta* meta, int32_t index, vyr_buffer* host, vyr_buffer* net,
                                 int32_t cut_off_version, int keep) {
  vyr_clear_error_text();
  int32_t code = 0;
  const u8* entry = single_entry(meta, index, net, host, &code);
  if (entry == nullptr) return code;
  const u8* m = reinterpret_cast<const u8*>(meta);
  int32_t n = rd(entry, kEntCount);
  const u8* net_base = reinterpret_cast<const u8*>(net->pszBuff);
  if (rd(entry, kEntType) == VYR_TYPE_STRUCT) {
    auto out_of_room = [&](int64_t offset, int64_t consumed, int32_t unit, int32_t left) {
      if (offset >= host->iBuff || consumed >= net->iBuff) {
        vyr_append_error_text("; buffer NOT enough: host_offset<%lld> net_offset<%lld> unit_size<%u> count<%d>",
                              static_cast<long long>(offset), static_cast<long long>(consumed),
                              static_cast<unsigned>(unit), left);
        ENTRY_SUFFIX(entry, m);
        return offset >= host->iBuff ? VYR_ERR_HOST_NO_SPACE : VYR_ERR_NET_NO_SPACE;
      }
      return 0;
    };
    auto whole = [&](const vyr_meta* record, vyr_buffer* element_net, vyr_buffer* element_host) {
      return vyr_net_to_host_ex(record, element_host, element_net, cut_off_version, keep);
    };
    return each_record_element(entry, net, host, out_of_room, whole);
  }
  return run_single(Unpacker(m, net_base, net_base + net->iBuff, keep), m, entry, host, net, n);
}

int32_t vyr_net_to_host_entry(const vyr_meta* meta, int32_t index, vyr_buffer* host, vyr_buffer* net,
                              int32_t cut_off_version) {
  return vyr_net_to_host_entry_ex(meta, index, host, net, cut_off_version, 0);
}
