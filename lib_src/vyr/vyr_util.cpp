#include "vyr/vyr_util.h"

#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_space(char c) { return is_blank(c) || c == '\v' || c == '\f'; }
bool is_separator(char c) { return c == '\\' || c == '/'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Last occurrence of `c` among the first `length` characters, or null.
const char* last_of(const char* text, char c, size_t length) {
  for (size_t i = length; i > 0; --i) {
    if (text[i - 1] == c) return text + i - 1;
  }
  return nullptr;
}

}  // namespace

size_t vyr_wcsnlen(const char16_t* text, size_t n) {
  size_t count = 0;
  while (count < n && text[count] != 0) ++count;
  return count;
}

char* vyr_stpcpy(char* destination, const char* text) {
  while ((*destination = *text++) != '\0') ++destination;
  return destination;
}

char* vyr_stpncpy(char* destination, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    destination[i] = text[i];
    if (text[i] == '\0') return destination + i;
  }
  return destination + n;
}

void vyr_trim(char* text) {
  if (text == nullptr) return;
  size_t start = 0;
  while (is_blank(text[start])) ++start;
  size_t length = std::strlen(text + start);
  while (length > 0 && is_blank(text[start + length - 1])) --length;
  std::memmove(text, text + start, length);
  text[length] = '\0';
}

size_t vyr_trim_copy(char* destination, size_t size, const char* text) {
  if (size == 0) return 0;
  size_t start = 0;
  while (is_blank(text[start])) ++start;
  size_t length = std::strlen(text + start);
  while (length > 0 && is_blank(text[start + length - 1])) --length;
  if (length > size - 1) length = size - 1;
  std::memcpy(destination, text + start, length);
  destination[length] = '\0';
  return length + 1;
}

void* vyr_swap_bytes(void* a, void* b, size_t n) {
  auto* x = static_cast<unsigned char*>(a);
  auto* y = static_cast<unsigned char*>(b);
  if (x == y || n == 0) return b;
  for (size_t i = 0; i < n; ++i) {
    unsigned char t = x[i];
    x[i] = y[i];
    y[i] = t;
  }
  return y + n;
}

uint32_t vyr_hash33(const void* bytes, size_t n) {
  auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t h = 0;
  for (size_t i = 0; i < n; ++i) h = h * 33u + p[i];
  return h;
}

void vyr_short_sort(char* first, char* last, size_t element_size, vyr_compare_fn compare) {
  while (last > first) {
    char* largest = first;
    for (char* p = first + element_size; p <= last; p += element_size) {
      if (compare(p, largest) > 0) largest = p;
    }
    vyr_swap_bytes(largest, last, element_size);
    last -= element_size;
  }
}

void vyr_qsort(void* base, size_t count, size_t element_size, vyr_compare_fn compare) {
  if (base == nullptr || count < 2 || element_size == 0) return;
  // Always continuing with the smaller part keeps the stack below log2(count).
  constexpr int kStackSize = 30;
  char* low_stack[kStackSize];
  char* high_stack[kStackSize];
  int depth = 0;
  char* lo = static_cast<char*>(base);
  char* hi = lo + (count - 1) * element_size;
  for (;;) {
    size_t size = static_cast<size_t>(hi - lo) / element_size + 1;
    if (size <= 8) {
      vyr_short_sort(lo, hi, element_size, compare);
      if (--depth < 0) return;
      lo = low_stack[depth];
      hi = high_stack[depth];
      continue;
    }
    char* mid = lo + (size / 2) * element_size;
    // Order first, middle and last so the middle holds their median, then
    // park the partition value at the end while partitioning.
    if (compare(lo, mid) > 0) vyr_swap_bytes(lo, mid, element_size);
    if (compare(lo, hi) > 0) vyr_swap_bytes(lo, hi, element_size);
    if (compare(mid, hi) > 0) vyr_swap_bytes(mid, hi, element_size);
    vyr_swap_bytes(mid, hi, element_size);
    char* store = lo;
    bool put_equal_left = false;
    for (char* p = lo; p < hi; p += element_size) {
      int order = compare(p, hi);
      // Equal elements go to alternate sides so runs of duplicates split evenly.
      if (order < 0 || (order == 0 && (put_equal_left = !put_equal_left))) {
        vyr_swap_bytes(p, store, element_size);
        store += element_size;
      }
    }
    vyr_swap_bytes(store, hi, element_size);
    char* left_hi = store - element_size;   // [lo, left_hi] (empty when store == lo)
    char* right_lo = store + element_size;  // [right_lo, hi]
    bool left_empty = store == lo;
    bool right_empty = store == hi;
    size_t left_size = left_empty ? 0 : static_cast<size_t>(left_hi - lo) / element_size + 1;
    size_t right_size = right_empty ? 0 : static_cast<size_t>(hi - right_lo) / element_size + 1;
    if (left_size >= right_size) {
      if (left_size > 1) {
        low_stack[depth] = lo;
        high_stack[depth] = left_hi;
        ++depth;
      }
      if (right_size > 1) {
        lo = right_lo;
        continue;
      }
    } else {
      if (right_size > 1) {
        low_stack[depth] = right_lo;
        high_stack[depth] = hi;
        ++depth;
      }
      if (left_size > 1) {
        hi = left_hi;
        continue;
      }
    }
    if (--depth < 0) return;
    lo = low_stack[depth];
    hi = high_stack[depth];
  }
}

uint64_t vyr_strtoull(const char* text, const char** end, int base) {
  const char* p = text;
  uint64_t value = 0;
  if (end != nullptr) *end = text;
  if (text == nullptr || base < 0 || base == 1 || base > 16) return 0;
  while (is_space(*p)) ++p;
  if (base == 0) {
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      if (digit_value(p[2]) >= 16) return 0;
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && p[0] == '0') {
    if (p[1] != 'x' && p[1] != 'X') return 0;
    p += 2;
  }
  for (; digit_value(*p) < base; ++p) {
    uint64_t next = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(*p));
    // A wrap shows as a value below the old one (high word first, then low word).
    uint32_t next_high = static_cast<uint32_t>(next >> 32), old_high = static_cast<uint32_t>(value >> 32);
    if (next_high < old_high || (next_high == old_high && static_cast<uint32_t>(next) < static_cast<uint32_t>(value))) {
      break;
    }
    // value * base can also wrap to something larger: check exactly.
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit_value(*p))) / static_cast<uint64_t>(base)) break;
    value = next;
    if (end != nullptr) *end = p + 1;
  }
  return value;
}

int64_t vyr_strtoll(const char* text, const char** end, int base) {
  if (text == nullptr) {
    if (end != nullptr) *end = text;
    return 0;
  }
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  uint64_t magnitude = vyr_strtoull(p, end, base);
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

const char* vyr_path_last_separator(const char* path, size_t length) {
  if (path == nullptr || length == 0) return nullptr;
  const char* p = last_of(path, '\\', length);
  return p != nullptr ? p : last_of(path, '/', length);
}

const char* vyr_path_basename(const char* path, size_t length) {
  if (path == nullptr || length == 0 || is_separator(path[length - 1])) return nullptr;
  const char* separator = vyr_path_last_separator(path, length);
  return separator != nullptr ? separator + 1 : path;
}

const char* vyr_path_last_dot(const char* path, size_t length) {
  if (path == nullptr || length == 0) return nullptr;
  return last_of(path, '.', length);
}

const char* vyr_path_extension(const char* path, size_t length) {
  const char* base = vyr_path_basename(path, length);
  if (base == nullptr) return nullptr;
  return last_of(base, '.', length - static_cast<size_t>(base - path));
}

int vyr_path_ends_with_separator(const char* path, size_t length) {
  if (path == nullptr || length == 0) return 0;
  return is_separator(path[length - 1]) ? 1 : 0;
}

const char* vyr_memrchr(const char* text, int byte, size_t length) {
  if (text == nullptr || length == 0) return nullptr;
  return last_of(text, static_cast<char>(byte), length);
}

void vyr_path_to_identifier(char* destination, int n, const char* path) {
  if (destination == nullptr) return;
  if (n < 1 || path == nullptr) {
    destination[0] = '\0';
    return;
  }
  const char* start = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (is_separator(*p)) start = p + 1;
  }
  int i = 0;
  for (; i < n && start[i] != '\0'; ++i) {
    char c = start[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '.') c = '_';
    destination[i] = c;
  }
  destination[i] = '\0';
}
