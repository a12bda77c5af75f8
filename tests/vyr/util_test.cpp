#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vyr/vyr_util.h"

TEST(VyrUtil, NumberReaders) {
  struct Case {
    const char* text;
    int base;
    uint64_t value;
    size_t consumed;
  };
  const Case cases[] = {
      {"0x1F", 0, 31, 4},
      {"017", 0, 15, 3},
      {"0f", 16, 0, 0},
      {"0x", 0, 0, 0},
      {"  42z", 10, 42, 4},
      {"18446744073709551616", 10, 1844674407370955161ull, 19},
      {"18446744073709551615", 10, 18446744073709551615ull, 20},
      {"ff", 17, 0, 0},
      {"0xffffffffffffffff1", 16, 0xffffffffffffffffull, 18},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(vyr_strtoull(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
  }
  EXPECT_EQ(vyr_strtoll("  -42", nullptr, 10), -42);
  EXPECT_EQ(vyr_strtoll("+7", nullptr, 0), 7);
}

TEST(VyrUtil, TextsAndMemory) {
  char buffer[8];
  EXPECT_EQ(vyr_trim_copy(buffer, 2, "  ab  "), 2u);
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(vyr_trim_copy(buffer, sizeof buffer, " \t\r\n"), 1u);
  EXPECT_STREQ(buffer, "");
  char text[] = " \t mid dle \n";
  vyr_trim(text);
  EXPECT_STREQ(text, "mid dle");
  char dst[8] = "zzzzzzz";
  EXPECT_EQ(vyr_stpcpy(dst, "ab"), dst + 2);
  EXPECT_EQ(vyr_stpncpy(dst, "abcdef", 3), dst + 3);
  EXPECT_EQ(vyr_stpncpy(dst, "a", 5), dst + 1);
  EXPECT_EQ(vyr_hash33("abc", 3), 108966u);
  EXPECT_EQ(vyr_hash33("", 0), 0u);
  char a[] = "12", b[] = "34";
  EXPECT_EQ(vyr_swap_bytes(a, b, 2), b + 2);
  EXPECT_STREQ(a, "34");
  EXPECT_EQ(vyr_swap_bytes(a, a, 2), a);
  const char16_t wide[] = u"ab\0c";
  EXPECT_EQ(vyr_wcsnlen(wide, 10), 2u);
  EXPECT_EQ(vyr_wcsnlen(wide, 1), 1u);
}

TEST(VyrUtil, Paths) {
  const char* p1 = "a/b\\c.txt";
  EXPECT_STREQ(vyr_path_basename(p1, std::strlen(p1)), "c.txt");
  EXPECT_EQ(vyr_path_basename("a\\", 2), nullptr);
  EXPECT_EQ(vyr_path_extension("a.d/b", 5), nullptr);
  EXPECT_STREQ(vyr_path_extension(p1, std::strlen(p1)), ".txt");
  EXPECT_EQ(vyr_path_last_separator(p1, std::strlen(p1)), p1 + 3);
  const char* p2 = "a/b/c";
  EXPECT_EQ(vyr_path_last_separator(p2, 5), p2 + 3);
  EXPECT_EQ(vyr_path_ends_with_separator("x/", 2), 1);
  EXPECT_EQ(vyr_path_ends_with_separator("x", 1), 0);
  EXPECT_EQ(vyr_path_basename(nullptr, 3), nullptr);
  const char* p3 = "a.b.c";
  EXPECT_EQ(vyr_path_last_dot(p3, 3), p3 + 1);
  const char* m = "abcab";
  EXPECT_EQ(vyr_memrchr(m, 'b', 5), m + 4);
  EXPECT_EQ(vyr_memrchr(m, 'b', 4), m + 1);
  char id[16];
  vyr_path_to_identifier(id, 15, "dir/sub\\my.file.h");
  EXPECT_STREQ(id, "MY_FILE_H");
  vyr_path_to_identifier(id, 3, "abcdef");
  EXPECT_STREQ(id, "ABC");
  vyr_path_to_identifier(id, 0, "abc");
  EXPECT_STREQ(id, "");
}

namespace {
int compare_ints(const void* a, const void* b) {
  int x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return (x > y) - (x < y);
}
}  // namespace

TEST(VyrUtil, SortMatchesTheLibrarySort) {
  std::mt19937 random(5);
  for (size_t count : {0u, 1u, 2u, 7u, 8u, 9u, 100u, 5000u}) {
    for (int spread : {3, 1000000}) {
      std::vector<int> values(count);
      for (int& v : values) v = static_cast<int>(random() % static_cast<unsigned>(spread));
      std::vector<int> expected = values;
      std::sort(expected.begin(), expected.end());
      vyr_qsort(values.data(), values.size(), sizeof(int), compare_ints);
      EXPECT_EQ(values, expected) << count << " " << spread;
    }
  }
  std::vector<int> sorted(3000);
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
  std::vector<int> reversed(sorted.rbegin(), sorted.rend());
  vyr_qsort(reversed.data(), reversed.size(), sizeof(int), compare_ints);
  EXPECT_EQ(reversed, sorted);
}
