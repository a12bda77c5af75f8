#include "pal/os_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "pal/os_errno.h"
#include "child_check.h"
#include "temp_folder.h"

namespace {

// A target that need not exist, absolute on the system (Windows' link object
// keeps a target as the full path it names).
#if defined(_WIN32)
constexpr const char* kSomeTarget = "C:\\some\\target";
#else
constexpr const char* kSomeTarget = "/some/target";
#endif

// A text buffer as the link calls require: 260 characters and a NUL.
struct PathBuffer {
  char text[OS_LINK_MAX + 1] = {};
  explicit PathBuffer(const std::string& s) { std::strncpy(text, s.c_str(), OS_LINK_MAX); }
};

TEST(OsLink, CreateWritesAShellLinkFileThatReadsBackByEitherName) {
  qel_test::TempFolder dir;
  std::filesystem::create_directory(dir / "a");
  const std::string target = dir / "target.txt";
  dir.Write("target.txt", "x");

  ASSERT_EQ(os_create_link(target.c_str(), (dir / "a/b").c_str()), 1);
  EXPECT_EQ(os_errno(), 0);
  std::string file = dir.Read("a/b.lnk");
  ASSERT_GE(file.size(), 76u);
  EXPECT_EQ(static_cast<unsigned char>(file[0]), 76);
  EXPECT_EQ(file[1], 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "a/b"));

  for (const std::string& name : {dir / "a/b", dir / "a/b.lnk"}) {
    PathBuffer path(name);
    ASSERT_EQ(os_read_link(path.text), 1) << name;
    EXPECT_EQ(std::string(path.text), target);
    EXPECT_EQ(os_errno(), 0);
  }
}

TEST(OsLink, ShortLinkNamesAreReadThroughTheirShortcutToo) {
  // A link name of fewer than five characters still has its ".lnk" file.
  qel_test::TempFolder dir;
  for (const char* name : {"b", "ab", "abc", "abcd"}) {
    const std::string link = dir / name;
    ASSERT_EQ(os_create_link(kSomeTarget, link.c_str()), 1);
  }
  // Relative names, as short as they come: read from inside the folder in a
  // child, since the current directory is the process's.
  EXPECT_CHILD_PASSES({
    std::filesystem::current_path(dir.path());
    for (const char* name : {"b", "ab", "abc", "abcd"}) {
      PathBuffer path(name);
      CHILD_CHECK(os_read_link(path.text) == 1);
      CHILD_CHECK(std::string(path.text) == kSomeTarget);
    }
  });
}

TEST(OsLink, ReadFailures) {
  qel_test::TempFolder dir;
  dir.Write("plain", "hello, this is not a link");
  dir.Write("fake.lnk", "not a link either");
  std::filesystem::create_directory(dir / "folder");
  // A file with a link's header size whose body is cut off.
  dir.Write("cut.lnk", std::string("\x4c\0\0\0\x01\x14\x02\0", 8));

  struct Case {
    std::string path;
    int errno_value;
  } cases[] = {
      {dir / "missing", OS_EINVAL}, {dir / "missing.lnk", OS_EINVAL}, {dir / "folder", OS_EINVAL},
      {dir / "plain", OS_EINVAL},   {dir / "fake", OS_EINVAL},        {dir / "cut", OS_ESTALE},
  };
  for (const Case& c : cases) {
    PathBuffer path(c.path);
    EXPECT_EQ(os_read_link(path.text), 0) << c.path;
    EXPECT_EQ(os_errno(), c.errno_value) << c.path;
    EXPECT_EQ(std::string(path.text), c.path);
  }
  PathBuffer empty("");
  EXPECT_EQ(os_read_link(empty.text), 1);
}

TEST(OsLink, ResolveFollowsChainsAndStopsAtLoops) {
  qel_test::TempFolder dir;
  dir.Write("file", "data");
  const std::string file = dir / "file";
  ASSERT_EQ(os_create_link(file.c_str(), (dir / "one").c_str()), 1);
  ASSERT_EQ(os_create_link((dir / "one").c_str(), (dir / "two").c_str()), 1);
  ASSERT_EQ(os_create_link((dir / "ping").c_str(), (dir / "pong").c_str()), 1);
  ASSERT_EQ(os_create_link((dir / "pong").c_str(), (dir / "ping").c_str()), 1);

  PathBuffer plain(file);
  EXPECT_EQ(os_resolve_links(plain.text), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);

  PathBuffer chain(dir / "two");
  EXPECT_EQ(os_resolve_links(chain.text), 0);
  EXPECT_EQ(os_errno(), 0);
  EXPECT_EQ(std::string(chain.text), file);

  PathBuffer loop(dir / "ping");
  EXPECT_EQ(os_resolve_links(loop.text), -1);
  EXPECT_EQ(os_errno(), OS_ELOOP);
}

TEST(OsLink, ReadlinkNeedsRoomForTheNul) {
  qel_test::TempFolder dir;
  const std::string target = dir / "t";
  dir.Write("t", "");
  ASSERT_EQ(os_symlink(target.c_str(), (dir / "l").c_str()), 0);
  char buffer[OS_LINK_MAX + 1];
  EXPECT_EQ(os_readlink((dir / "l").c_str(), buffer, target.size()), -1);
  EXPECT_EQ(os_errno(), OS_ENAMETOOLONG);
  EXPECT_EQ(os_readlink((dir / "l").c_str(), buffer, target.size() + 1), static_cast<int>(target.size()));
  EXPECT_EQ(std::string(buffer), target);

  std::string long_path(261, 'a');
  EXPECT_EQ(os_readlink(long_path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_EQ(os_errno(), OS_ENAMETOOLONG);
}

TEST(OsLink, CreateFailuresKeepTheirReason) {
  qel_test::TempFolder dir;
  std::string long_target(261, 't');
  std::string long_link(257, 'l');
  EXPECT_EQ(os_create_link(long_target.c_str(), (dir / "x").c_str()), 0);
  EXPECT_EQ(os_errno(), OS_ENAMETOOLONG);
  EXPECT_EQ(os_create_link("t", long_link.c_str()), 0);
  EXPECT_EQ(os_errno(), OS_ENAMETOOLONG);

  // os_symlink and os_link report os_create_link's reason, never 0.
  os_set_errno(0);
  EXPECT_EQ(os_symlink("t", (dir / "no/such/folder/x").c_str()), -1);
  EXPECT_EQ(os_errno(), OS_ENOENT);
  EXPECT_EQ(os_link(long_target.c_str(), (dir / "x").c_str()), -1);
  EXPECT_EQ(os_errno(), OS_ENAMETOOLONG);
}

}  // namespace
