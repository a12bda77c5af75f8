#include "util/path_op.h"
#include "util/utility.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace {

using namespace ulbo_dvq::common;
namespace fs = std::filesystem;

// Writes `bytes` bytes into `relative` below the folder, making the folders on the way.
void WriteBytes(const qel_test::TempFolder& folder, const std::string& relative, size_t bytes) {
  fs::create_directories((folder.path() / relative).parent_path());
  folder.Write(relative, std::string(bytes, 'x'));
}

TEST(ParentPath, Cases) {
  struct Case {
    std::u16string in;
    bool ok;
    std::u16string parent;
  } cases[] = {
      {u"a/b/c", true, u"a/b"},   {u"C:\\game\\bin\\qel_helper.dll", true, u"C:\\game\\bin"},
      {u"a\\b/c", true, u"a\\b"}, {u"file.txt", false, u""},
      {u"", false, u""},          {u"/file", true, u"/"},
      {u"a//b", true, u"a"},
  };
  for (const Case& c : cases) {
    std::u16string out = u"untouched";
    EXPECT_EQ(GetParentPath(c.in, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.parent : u"untouched");
  }
  std::string narrow;
  EXPECT_TRUE(GetParentPath(std::string_view("x/y.txt"), narrow));
  EXPECT_EQ(narrow, "x");
  std::u16string name;
  EXPECT_TRUE(GetFileName(std::u16string_view(u"a\\b.log"), name));
  EXPECT_EQ(name, u"b.log");
  EXPECT_FALSE(GetFileName(std::u16string_view(u"a/"), name));
}

TEST(Files, ExistenceSizesAndCounts) {
  qel_test::TempFolder folder;
  WriteBytes(folder, "one.txt", 10);
  WriteBytes(folder, "sub/two.txt", 20);
  WriteBytes(folder, "sub/deeper/three.txt", 30);
  const std::string one = (folder.path() / "one.txt").string();
  EXPECT_TRUE(FileExists(std::string_view(one)));
  EXPECT_TRUE(IsRegularFile(std::string_view(one)));
  EXPECT_FALSE(IsDirectory(std::string_view(one)));
  EXPECT_TRUE(IsDirectory(std::string_view(folder.path().string())));
  uint64_t size = 0;
  EXPECT_TRUE(GetFileSize64(std::string_view(one), size));
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(GetFileSize64(std::string_view(one + ".missing"), size));

  uint64_t count = 0;
  EXPECT_TRUE(get_file_count(std::string_view(folder.path().string()), count));
  EXPECT_EQ(count, 3u);
  uint64_t total = 0;
  EXPECT_TRUE(get_folder_size(std::string_view(folder.path().string()), total));
  EXPECT_EQ(total, 60u);
  EXPECT_FALSE(get_file_count(std::string_view((folder.path() / "nope").string()), count));

  const std::string via_sub = (folder.path() / "sub" / ".." / "one.txt").string();
  EXPECT_TRUE(is_reference_same_file(one.c_str(), via_sub.c_str()));
  EXPECT_FALSE(is_reference_same_file(one.c_str(), nullptr));
  const std::string missing_a = (folder.path() / "Missing.txt").string();
  const std::string missing_b = (folder.path() / "missing.TXT").string();
  EXPECT_TRUE(is_reference_same_file(missing_a.c_str(), missing_b.c_str()));

  std::string text;
  std::u16string wide_one(one.begin(), one.end());
  EXPECT_TRUE(ReadFileText(wide_one, text));
  EXPECT_EQ(text, std::string(10, 'x'));
}

TEST(Paths, RelativeAndAbsolute) {
  EXPECT_TRUE(IsRelativePath(std::string_view("a/b")));
  EXPECT_FALSE(IsRelativePath(std::string_view("C:\\a")));
  EXPECT_FALSE(IsRelativePath(std::string_view("\\a")));
  EXPECT_FALSE(IsRelativePath(std::string_view("/a")));
  EXPECT_EQ(ToAbsolutePath(std::string_view("/a")), "/a");
  EXPECT_EQ(ToAbsolutePath(std::string_view("x.cfg")), GetProcessFolder() + "/x.cfg");
  EXPECT_FALSE(GetProcessFolder().empty());
}

}  // namespace
