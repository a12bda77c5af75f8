#include "vyr/vyr_entry_path.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "vyr/vyr_metalib_format.h"

using namespace vyr_format;

namespace {

const char kEmpty[] = "";
constexpr size_t kComponentRoom = 128;

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
int32_t i32(const void* base, int offset) { return load_i32(bytes(base) + offset); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Cuts the next component of *path into `out` (trimmed). Returns false for a
// component of 128 characters or more. *path moves past the component and
// its '.'; *more says whether a '.' followed.
bool next_component(const char** path, char (&out)[kComponentRoom], bool* more) {
  const char* start = *path;
  const char* dot = std::strchr(start, '.');
  size_t length = dot == nullptr ? std::strlen(start) : static_cast<size_t>(dot - start);
  *more = dot != nullptr;
  *path = dot == nullptr ? start + length : dot + 1;
  if (length >= kComponentRoom) return false;
  while (length > 0 && is_blank(*start)) {
    ++start;
    --length;
  }
  while (length > 0 && is_blank(start[length - 1])) --length;
  std::memcpy(out, start, length);
  out[length] = '\0';
  return true;
}

bool equals_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (std::tolower(x) != std::tolower(y)) return false;
    if (x == 0) return true;
  }
}

const vyr_meta* nested_meta(const vyr_entry* entry) {
  return vyr_get_entry_meta(vyr_get_metalib_of_meta(vyr_get_meta_of_entry(entry)), entry);
}

bool is_record(const vyr_entry* entry) {
  int32_t type = vyr_get_entry_type(entry);
  return type == VYR_TYPE_STRUCT || type == VYR_TYPE_UNION;
}

// Shared walk of vyr_find_entry_by_path and vyr_get_entry_by_path.
int32_t follow(const vyr_meta* meta, const char* path, bool strict, const vyr_entry** found, int32_t* offset) {
  const char* rest = path;
  char component[kComponentRoom];
  bool more = false;
  // A leading "this." (or "this" alone) names the record itself.
  {
    const char* probe = rest;
    if (!next_component(&probe, component, &more)) return VYR_ERR_NO_ENTRY_PATH;
    if (std::strcmp(component, "this") == 0) {
      if (!more) return VYR_ERR_NO_ENTRY_PATH;
      rest = probe;
    }
  }
  const vyr_meta* current = meta;
  const vyr_entry* entry = nullptr;
  int32_t sum = 0;
  do {
    if (current == nullptr) return VYR_ERR_NO_ENTRY_PATH;
    if (!next_component(&rest, component, &more) || component[0] == '\0') return VYR_ERR_NO_ENTRY_PATH;
    if (strict && std::strcmp(component, "this") == 0) return VYR_ERR_NO_ENTRY_PATH;
    entry = vyr_find_entry_by_name(current, component);
    if (entry == nullptr) return VYR_ERR_NO_ENTRY_PATH;
    if (strict && (vyr_get_entry_flags(entry) & (VYR_ENTRY_NO_IO | VYR_ENTRY_POINTER)) != 0) {
      return VYR_ERR_NO_ENTRY_PATH;
    }
    sum += vyr_get_entry_host_offset(entry);
    current = more ? nested_meta(entry) : nullptr;
  } while (more);
  *found = entry;
  if (offset != nullptr) *offset = sum;
  return 0;
}

int32_t path_by_offset(const vyr_meta* meta, int32_t start_index, int32_t offset, char* buffer, size_t size, bool net) {
  if (meta == nullptr || buffer == nullptr || size == 0) return VYR_ERR_ARGUMENT;
  buffer[0] = '\0';
  size_t used = 0;
  int32_t base = 0;
  const vyr_meta* current = meta;
  bool first = true;
  while (current != nullptr) {
    int32_t count = vyr_get_meta_entry_count(current);
    const vyr_entry* hit = nullptr;
    int32_t index = -1;
    for (int32_t i = 0; i < count; ++i) {
      const vyr_entry* e = vyr_get_entry_by_index(current, i);
      int64_t start = static_cast<int64_t>(base) + (net ? vyr_get_entry_net_offset(e) : vyr_get_entry_host_offset(e));
      int64_t unit = net ? i32(e, kEntNetUnit) : vyr_get_entry_unit_size(e);
      if (start <= offset && offset < start + unit) {
        hit = e;
        index = i;
        break;
      }
    }
    if (hit == nullptr) return VYR_ERR_NO_ENTRY_AT_OFFSET;
    const char* name = first && index == start_index ? "this" : vyr_get_entry_name(hit);
    int n = std::snprintf(buffer + used, size - used, first ? "%s" : ".%s", name);
    if (n < 0 || static_cast<size_t>(n) >= size - used) return VYR_ERR_OUTPUT_FULL;
    used += static_cast<size_t>(n);
    first = false;
    base += net ? vyr_get_entry_net_offset(hit) : vyr_get_entry_host_offset(hit);
    if (is_record(hit) && (vyr_get_entry_flags(hit) & (VYR_ENTRY_NO_IO | VYR_ENTRY_POINTER)) == 0) {
      current = nested_meta(hit);
    } else {
      current = nullptr;
    }
  }
  return 0;
}

bool has_size_prefix(int32_t width, int32_t kind) { return width != 0 && kind != -1; }

}  // namespace

const vyr_entry* vyr_find_entry_by_path(const vyr_meta* meta, const char* path) {
  if (meta == nullptr || path == nullptr) return nullptr;
  const vyr_entry* entry = nullptr;
  return follow(meta, path, false, &entry, nullptr) == 0 ? entry : nullptr;
}

int32_t vyr_get_entry_by_path(const vyr_meta* meta, const vyr_entry** entry, int32_t* host_offset, const char* path) {
  if (meta == nullptr || entry == nullptr || host_offset == nullptr || path == nullptr) return VYR_ERR_ARGUMENT;
  return follow(meta, path, true, entry, host_offset);
}

int32_t vyr_entry_path_by_host_offset(const vyr_meta* meta, int32_t start_index, int32_t offset, char* buffer,
                                      size_t size) {
  return path_by_offset(meta, start_index, offset, buffer, size, false);
}

int32_t vyr_entry_path_by_net_offset(const vyr_meta* meta, int32_t start_index, int32_t offset, char* buffer,
                                     size_t size) {
  return path_by_offset(meta, start_index, offset, buffer, size, true);
}

const char* vyr_get_entry_path(const vyr_meta* meta, int32_t host_offset) {
  // One buffer per thread, so that answers on two threads never mix.
  thread_local char text[VYR_ENTRY_PATH_TEXT_SIZE];
  if (meta == nullptr || host_offset < 0) return kEmpty;
  if (vyr_entry_path_by_host_offset(meta, -1, host_offset, text, sizeof text) != 0) return kEmpty;
  return text;
}

int32_t vyr_entry_offset_by_path(vyr_entry_offset* result, const vyr_meta* meta, const char* path) {
  if (result == nullptr || meta == nullptr || path == nullptr || path[0] == '\0') return VYR_ERR_NO_OFFSET_PATH;
  const vyr_meta* current = meta;
  const char* rest = path;
  char component[kComponentRoom];
  bool more = true;
  int32_t sum = 0, index = -1;
  const vyr_meta* holder = nullptr;
  while (more) {
    if (current == nullptr) return VYR_ERR_NO_OFFSET_PATH;  // path runs past a scalar
    if (!next_component(&rest, component, &more)) component[0] = '\0';
    int32_t count = vyr_get_meta_entry_count(current);
    index = count > 0 ? vyr_find_entry_index_in(vyr_get_entry_by_index(current, 0), count, component) : -1;
    if (index < 0) return VYR_ERR_NO_OFFSET_PATH;
    const vyr_entry* entry = vyr_get_entry_by_index(current, index);
    if ((vyr_get_entry_flags(entry) & (VYR_ENTRY_NO_IO | VYR_ENTRY_POINTER)) != 0) return VYR_ERR_NO_OFFSET_PATH;
    holder = current;
    sum += vyr_get_entry_host_offset(entry);
    current = nested_meta(entry);
  }
  result->entry_index = index;
  result->host_offset = sum;
  result->meta_offset = vyr_get_meta_offset(holder);
  return 0;
}

int32_t vyr_scalar_by_path(vyr_scalar_field* result, const vyr_meta* meta, int32_t start_index, const char* path) {
  if (result == nullptr || meta == nullptr || path == nullptr) return VYR_ERR_ARGUMENT;
  int row = vyr_type_index(path);
  if (row >= 0) {
    const vyr_type_info* info = vyr_type_row(row);
    if (info->type_code < VYR_TYPE_TINYINT || info->type_code > VYR_TYPE_UINT) return VYR_ERR_BAD_ENTRY_PATH;
    *result = vyr_scalar_field{0, 0, info->unit_size, row};
    return 0;
  }
  const char* rest = path;
  char component[kComponentRoom];
  bool more = true;
  if (start_index == -1) {
    const char* probe = rest;
    bool probe_more = false;
    if (next_component(&probe, component, &probe_more) && equals_ignoring_case(component, "this")) {
      rest = probe;
      more = probe_more;
    }
  }
  const vyr_meta* current = meta;
  const vyr_entry* entry = nullptr;
  int32_t net = 0, host = 0, unit = 0;
  bool first = true;
  while (more) {
    if (current == nullptr) return VYR_ERR_BAD_ENTRY_PATH;
    if (!next_component(&rest, component, &more) || component[0] == '\0') return VYR_ERR_BAD_ENTRY_PATH;
    int32_t index;
    if (equals_ignoring_case(component, "this")) {
      index = first ? start_index : -1;
    } else {
      int32_t count = vyr_get_meta_entry_count(current);
      index = count > 0 ? vyr_find_entry_index_in(vyr_get_entry_by_index(current, 0), count, component) : -1;
    }
    first = false;
    entry = vyr_get_entry_by_index(current, index);
    if (entry == nullptr) return VYR_ERR_BAD_ENTRY_PATH;
    for (int32_t i = 0; i < index; ++i) {
      uint16_t flags = vyr_get_entry_flags(vyr_get_entry_by_index(current, i));
      if ((flags & VYR_ENTRY_FIXED_SIZE) == 0) return VYR_ERR_PATH_NOT_FIXED;
      if ((flags & 0x200) != 0) return VYR_ERR_PATH_THROUGH_ARRAY;
    }
    const vyr_meta* inner = nested_meta(entry);
    if (has_size_prefix(i32(entry, kEntSizeInfoWidth), i32(entry, kEntSizeInfoKind)) ||
        (inner != nullptr && has_size_prefix(i32(inner, kMetaSizeInfoWidth), i32(inner, kMetaSizeInfoKind)))) {
      return VYR_ERR_PATH_THROUGH_ARRAY;
    }
    if ((vyr_get_entry_flags(entry) & (VYR_ENTRY_NO_IO | VYR_ENTRY_POINTER)) != 0) return VYR_ERR_BAD_ENTRY_PATH;
    net += vyr_get_entry_net_offset(entry);
    host += vyr_get_entry_host_offset(entry);
    unit = i32(entry, kEntNetUnit);
    current = inner;
  }
  if (entry == nullptr) return VYR_ERR_BAD_ENTRY_PATH;
  int32_t type = vyr_get_entry_type(entry);
  if (vyr_get_entry_count(entry) != 1 || i32(entry, kEntReferWidth) != 0 || type < VYR_TYPE_TINYINT ||
      type > VYR_TYPE_UINT) {
    return VYR_ERR_PATH_NOT_FIXED;
  }
  *result = vyr_scalar_field{net, host, unit, -1};
  return 0;
}

int32_t vyr_meta_max_size(const vyr_meta* meta, int32_t version, int64_t* size) {
  if (meta == nullptr || size == nullptr) return VYR_ERR_ARGUMENT;
  int32_t current_version = vyr_get_meta_current_version(meta);
  if (version == 0 || version > current_version) version = current_version;
  if (vyr_get_meta_base_version(meta) > version) return VYR_ERR_VERSION;
  if (i32(meta, kMetaVerIndWidth) != 0 && i32(meta, kMetaMinVer) > version) return VYR_ERR_VERSION;

  struct Level {
    const vyr_meta* meta;
    int32_t index;
    int64_t count;
    int64_t total;
  };
  Level stack[VYR_MAX_NESTING];
  int depth = 0;
  stack[0] = Level{meta, 0, 1, 0};
  depth = 1;
  auto add = [](Level& level, int64_t amount) {
    if (vyr_get_meta_type(level.meta) == VYR_META_UNION) {
      if (amount > level.total) level.total = amount;
    } else {
      level.total += amount;
    }
  };
  int32_t code = 0;
  while (depth > 0) {
    Level& top = stack[depth - 1];
    if (top.index >= vyr_get_meta_entry_count(top.meta)) {
      int64_t total = top.total;
      if (has_size_prefix(i32(top.meta, kMetaSizeInfoWidth), i32(top.meta, kMetaSizeInfoKind))) {
        total += i32(top.meta, kMetaSizeInfoWidth);
      }
      total *= top.count;
      if (depth == 1) {
        *size = total;
        return 0;
      }
      --depth;
      add(stack[depth - 1], total);
      continue;
    }
    const vyr_entry* entry = vyr_get_entry_by_index(top.meta, top.index++);
    if (vyr_get_entry_version(entry) > version || (vyr_get_entry_flags(entry) & VYR_ENTRY_NO_IO) != 0) continue;
    int64_t count = vyr_get_entry_count(entry);
    if (is_record(entry)) {
      const vyr_meta* inner = nested_meta(entry);
      if (inner == nullptr) continue;
      if (depth == VYR_MAX_NESTING) {
        code = VYR_ERR_TOO_COMPLEX;
        break;
      }
      stack[depth++] = Level{inner, 0, count, 0};
      continue;
    }
    int64_t amount = count * vyr_get_entry_unit_size(entry);
    int32_t type = vyr_get_entry_type(entry);
    if ((type == VYR_TYPE_STRING || type == VYR_TYPE_WSTRING) &&
        has_size_prefix(i32(entry, kEntSizeInfoWidth), i32(entry, kEntSizeInfoKind))) {
      amount += count * i32(entry, kEntSizeInfoWidth);
    }
    add(top, amount);
  }
  *size = stack[0].total;
  return code;
}
