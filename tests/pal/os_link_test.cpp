#include "pal/os_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "pal/os_errno.h"
#include "child_check.h"
#include "temp_folder.h"

#if defined(_WIN32)
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/text_encoding.h"
#include "platform/win/wide_names.h"
#endif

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

TEST(OsLink, LongestTargetRoundTrips) {
  qel_test::TempFolder dir;
#if defined(_WIN32)
  // The shell's link object holds a full path of MAX_PATH - 1 characters; a
  // longer one is refused rather than kept cut.
  const size_t longest = 259;
  std::string too_long = kSomeTarget;
  too_long += std::string(260 - too_long.size(), 'y');
  EXPECT_EQ(os_create_link(too_long.c_str(), (dir / "longer").c_str()), 0);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  EXPECT_FALSE(std::filesystem::exists(dir / "longer.lnk"));
#else
  const size_t longest = 260;
#endif
  // An absolute target of the most characters a link holds.
  std::string target = kSomeTarget;
  target += std::string(longest - target.size(), 'x');
  ASSERT_EQ(os_create_link(target.c_str(), (dir / "long").c_str()), 1) << os_errno();
  PathBuffer path(dir / "long");
  ASSERT_EQ(os_read_link(path.text), 1) << os_errno();
  EXPECT_EQ(std::string(path.text), target);
}

#if defined(_WIN32)
// The shell's link object itself, for checks from the shell's side.
struct ShellLink {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  ShellLink() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
      link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    }
  }
  ~ShellLink() {
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    CoUninitialize();
  }
};

// The target the shell's link object gives for the link file, or "" when
// it cannot load it.
std::wstring ShellTarget(const std::string& file) {
  ShellLink shell;
  wchar_t got[MAX_PATH + 1] = {};
  if (shell.file == nullptr || shell.file->Load(plat::win::WideName(file).c_str(), STGM_READ) != S_OK ||
      FAILED(shell.link->GetPath(got, MAX_PATH + 1, nullptr, SLGP_RAWPATH))) {
    return std::wstring();
  }
  return got;
}

// Saves a link to `target` with the shell's link object.
bool ShellSave(const std::string& file, const std::string& target) {
  ShellLink shell;
  return shell.file != nullptr && SUCCEEDED(shell.link->SetPath(plat::win::WideName(target).c_str())) &&
         shell.file->Save(plat::win::WideName(file).c_str(), TRUE) == S_OK;
}

// Links are the shell's own: what the layer writes the shell reads as the
// same target, and the layer reads what the shell wrote.
void ExpectTheShellsOwnLinks(const std::string& folder, const std::string& target) {
  ASSERT_EQ(os_create_link(target.c_str(), (folder + "\\ours").c_str()), 1) << os_errno();
  EXPECT_EQ(ShellTarget(folder + "\\ours.lnk"), plat::win::WideName(target));
  ASSERT_TRUE(ShellSave(folder + "\\theirs.lnk", target));
  PathBuffer path(folder + "\\theirs");
  ASSERT_EQ(os_read_link(path.text), 1) << os_errno();
  EXPECT_EQ(std::string(path.text), target);
}

TEST(OsLink, TheShellReadsAndWritesTheSameLinks) {
  qel_test::TempFolder dir;
  const std::string folder = plat::Utf16ToUtf8(dir.wide());
  ExpectTheShellsOwnLinks(folder, folder + "\\target.txt");
}

TEST(OsLink, TargetsOutsideTheAnsiCodePage) {
  qel_test::TempFolder dir;
  const std::string folder = plat::Utf16ToUtf8(dir.wide());
  const std::string target = folder + "\\\xE7\x9B\xAE\xE6\xA0\x87.txt";  // 目标.txt
  if (!ShellSave(folder + "\\probe.lnk", target) ||
      ShellTarget(folder + "\\probe.lnk") != plat::win::WideName(target)) {
    GTEST_SKIP() << "the shell's link object keeps no target outside the ANSI code page here (wine's stores the "
                    "ANSI form only)";
  }
  ExpectTheShellsOwnLinks(folder, target);
}
#endif

}  // namespace
