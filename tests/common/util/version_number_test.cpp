#include "util/version_number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/module_path.h"
#include "platform/text_encoding.h"

namespace {

using namespace ulbo_dvq::common;
namespace fs = std::filesystem;

#ifdef _WIN32
// On Windows a file's version is its VERSIONINFO resource: this program carries one
// (version_number_test.rc).
TEST(FileVersion, ReadsTheVersionResourceOfAProgram) {
  VersionNumber v;
  ASSERT_TRUE(GetFileVersion(plat::Utf16ToUtf8(plat::OwnModulePath()), v));
  EXPECT_EQ(FormatVersion(v), "3.1.4.15");
}
#else
// On POSIX the version resource is a marked record anywhere in the file.

// Writes `before` filler bytes, then a version resource, then `after` filler bytes.
std::string WriteFileWithVersion(const std::string& name, size_t before, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                                 size_t after) {
  const fs::path path = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  std::ofstream out(path, std::ios::binary);
  out << std::string(before, 'Q');  // the marker's first letter, to tempt a false start
  const char marker[] = {'Q', 'E', 'L', '-', 'V', 'E', 'R', 'S', 'I', 'O', 'N', '-', 'R', 'E', 'S', '\x01'};
  out.write(marker, sizeof marker);
  for (uint16_t part : {a, b, c, d}) {
    const char bytes[2] = {static_cast<char>(part & 0xFF), static_cast<char>(part >> 8)};
    out.write(bytes, 2);
  }
  out << std::string(after, '\0');
  return path.string();
}

TEST(FileVersion, ReadsTheResourceWhereverItLies) {
  struct Case {
    size_t before;
    size_t after;
  } cases[] = {{0, 0}, {100, 100}, {65536 - 7, 10}, {65536 - 24, 0}, {65536 - 23, 5}, {200000, 3}};
  for (const Case& c : cases) {
    const std::string path = WriteFileWithVersion("qel_version", c.before, 1, 2, 3, 4, c.after);
    VersionNumber v;
    ASSERT_TRUE(GetFileVersion(path, v)) << c.before;
    EXPECT_EQ(FormatVersion(v), "1.2.3.4");
    fs::remove(path);
  }
  const std::string big = WriteFileWithVersion("qel_version_big", 3, 0x1234, 65535, 0, 7, 0);
  VersionNumber v;
  ASSERT_TRUE(GetFileVersion(big, v));
  EXPECT_EQ(v.major, 0x1234);
  EXPECT_EQ(v.minor, 65535);
  EXPECT_EQ(v.revision, 7);
  fs::remove(big);
}
#endif

TEST(FileVersion, NoResourceLeavesOutputUntouched) {
  const fs::path path = fs::temp_directory_path() / ("qel_noversion_" + std::to_string(getpid()));
  std::ofstream(path, std::ios::binary) << "QEL-VERSION-RE but not quite";
  VersionNumber v;
  v.major = 9;
  EXPECT_FALSE(GetFileVersion(path.string(), v));
  EXPECT_EQ(v.major, 9);
  EXPECT_FALSE(GetFileVersion((path.string() + ".missing"), v));
  EXPECT_FALSE(GetFileVersion(std::string("\xE4"), v));  // not valid UTF-8
  fs::remove(path);
}

TEST(FileVersion, Compare) {
  struct Case {
    VersionNumber a, b;
    int expected;
  } cases[] = {
      {{1, 2, 10, 0}, {1, 2, 9, 99}, 1},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 0},
      {{0, 9, 9, 9}, {1, 0, 0, 0}, -1},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersion(c.a, c.b), c.expected);
    EXPECT_EQ(VersionLess(c.a, c.b), c.expected < 0);
    EXPECT_EQ(VersionGreater(c.a, c.b), c.expected > 0);
  }
}

}  // namespace
