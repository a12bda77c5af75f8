#include "pal/os_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pal/os_dir.h"
#include "pal/os_errno.h"
#include "pal/os_file.h"
#include "child_check.h"
#include "temp_folder.h"

namespace {

// The path with every separator made `separator` on Windows, where the
// folder calls cut a path at its last backslash before any '/' (a temporary
// folder's name there holds backslashes); POSIX names stay as they are.
std::string WithSeparators(std::string path, char separator = '\\') {
#if defined(_WIN32)
  std::replace(path.begin(), path.end(), separator == '/' ? '\\' : '/', separator);
#else
  (void)separator;
#endif
  return path;
}

TEST(OsPath, Basename) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"a/b/c", "c"},     {"a\\b", "b"}, {"C:name", "name"}, {"C:\\x\\y.txt", "y.txt"},
      {"plain", "plain"}, {"dir/", ""},  {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(os_basename(c.path), c.base) << c.path;
  EXPECT_EQ(os_basename(nullptr), nullptr);
}

TEST(OsPath, Dirname) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"a/b/c", "a/b"},  {"a//b", "a"}, {"/a", "/"},  {"C:\\a", "C:\\"},   {"a/b/", "a/b"},     {"name", "."},
      {"C:name", "C:."}, {"C:", "C:."}, {"//a", "/"}, {"a\\b\\c", "a\\b"}, {"C:\\\\a", "C:\\"},
  };
  for (const Case& c : cases) {
    char* dir = os_dirname(c.path);
    ASSERT_NE(dir, nullptr) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    std::free(dir);
  }
  EXPECT_EQ(os_dirname(nullptr), nullptr);
}

TEST(OsPath, PathToIdentifier) {
  char out[16];
  os_path_to_identifier(out, 15, "c:\\dir\\my.file.txt");
  EXPECT_STREQ(out, "MY_FILE_TXT");
  os_path_to_identifier(out, 4, "abc.def");
  EXPECT_STREQ(out, "ABC_");
  std::memset(out, 'z', sizeof out);
  os_path_to_identifier(out, 0, "abc");
  EXPECT_STREQ(out, "");
}

TEST(OsPath, RealpathFoldsAndNeverPassesItsBuffer) {
  char buffer[OS_PATH_MAX + 8];
#if defined(_WIN32)
  // Windows' full paths: on the current folder's drive, with backslashes.
  const std::string root = std::filesystem::current_path().string().substr(0, 2);
  const char separator = '\\';
#else
  const std::string root;
  const char separator = '/';
#endif
  EXPECT_EQ(os_realpath("/a/./b/../c//d", buffer), buffer);
  EXPECT_EQ(std::string(buffer), WithSeparators(root + "/a/c/d"));
  EXPECT_EQ(os_realpath("\\x\\y", buffer), buffer);
  EXPECT_EQ(std::string(buffer), WithSeparators(root + "/x/y"));
  ASSERT_NE(os_realpath("rel", buffer), nullptr);
  EXPECT_EQ(std::string(buffer), std::filesystem::current_path().string() + separator + "rel");

  // 259 characters and the NUL fit; 260 do not, and nothing is written.
  std::string fits = "/" + std::string(258 - root.size(), 'f');
  ASSERT_EQ(os_realpath(fits.c_str(), buffer), buffer);
  EXPECT_EQ(std::strlen(buffer), 259u);
  std::string too_long = "/" + std::string(259 - root.size(), 'g');
  std::memset(buffer, 'q', sizeof buffer);
  EXPECT_EQ(os_realpath(too_long.c_str(), buffer), nullptr);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  for (char c : buffer) EXPECT_EQ(c, 'q');
}

TEST(OsPath, PathconfTable) {
  const long expected[] = {0, 0, 1, 126, 126, 12, 0, 260, 512, -1};
  for (int n = 1; n <= 9; ++n) {
    os_set_errno(123);
    EXPECT_EQ(os_pathconf("/", n), expected[n]) << n;
    EXPECT_EQ(os_fpathconf(0, n), expected[n]) << n;
    EXPECT_EQ(os_errno(), 123) << n;
  }
  EXPECT_EQ(os_pathconf("/", 10), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  EXPECT_EQ(os_fpathconf(0, 0), -1);
}

TEST(OsPath, PlatformWordIsNt) {
  EXPECT_EQ(os_is_nt(), 1);
  EXPECT_EQ(os_platform_limit(), 512);
}

TEST(OsDir, MkdirRecursiveLeavesTheTextAsItWas) {
  qel_test::TempFolder dir;
  for (const std::string& tail : {std::string("/a/b/c"), std::string("\\w\\x\\y"), std::string("/a/b/c")}) {
    std::string path = WithSeparators(dir.path().string(), tail[0]) + tail;
    std::string before = path;
    EXPECT_EQ(os_mkdir_recursive(path.data()), 0) << tail;
    EXPECT_EQ(path, before);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "w/x/y"));

  EXPECT_EQ(os_mkdir((dir / "a").c_str()), -1);
  EXPECT_EQ(os_errno(), OS_EEXIST);
  EXPECT_EQ(os_mkdir((dir / "none/z").c_str()), -1);
  EXPECT_EQ(os_errno(), OS_ENOENT);

  EXPECT_EQ(os_mkdir_p(WithSeparators(dir / "p/q").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "p/q"));

  dir.Write("file", "");
  EXPECT_EQ(os_mkdir_p(WithSeparators(dir / "file/sub").c_str()), -1);

  EXPECT_EQ(os_mkdir_parents(WithSeparators(dir / "m/n/leaf").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "m/n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "m/n/leaf"));
  EXPECT_EQ(os_mkdir_parents("leaf-without-separator"), 0);

  std::string in_place = WithSeparators(dir / "r/s/leaf");
  EXPECT_EQ(os_mkdir_parents_in_place(in_place.data()), 0);
  EXPECT_STREQ(in_place.c_str(), WithSeparators(dir / "r/s").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "r/s"));
}

TEST(OsDir, ChdirAndGetcwdInAChild) {
  qel_test::TempFolder dir;
  EXPECT_CHILD_PASSES({
    CHILD_CHECK(os_chdir(dir.path().string().c_str()) == 0);
    char buffer[4096];
    CHILD_CHECK(os_getcwd(buffer, sizeof buffer) == buffer);
    CHILD_CHECK(std::filesystem::equivalent(buffer, dir.path()));
    CHILD_CHECK(os_getcwd(buffer, 2) == nullptr);
    CHILD_CHECK(os_errno() == OS_ERANGE);
    CHILD_CHECK(os_getcwd(nullptr, 10) == nullptr);
    CHILD_CHECK(os_chdir("missing-folder") == -1);
    CHILD_CHECK(os_errno() == OS_ENOENT);
  });
}

TEST(OsDir, WindowsSeparatorsReachTheSameFiles) {
  qel_test::TempFolder dir;
  std::string windows = dir.path().string() + "\\sub";
  EXPECT_EQ(os_mkdir(windows.c_str()), 0);
  dir.Write("sub/f", "1");
  EXPECT_EQ(os_file_exists((windows + "\\f").c_str()), 0);
}

}  // namespace
