// OpenFileStream on both systems: a UTF-8 name with Chinese characters
// reaches the system whole, for writing and reading back.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_access.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenFileStreamTest, Utf8NamesWriteAndReadBack) {
  // A folder and file named 张三 and 副本.txt.
  const fs::path folder = fs::temp_directory_path() / fs::path(u8"qel_stream_\u5F20\u4E09");
  fs::remove_all(folder);
  ASSERT_TRUE(fs::create_directory(folder));
  const std::u8string name = (folder / fs::path(u8"\u526F\u672C.txt")).u8string();
  const std::string utf8(name.begin(), name.end());

  FILE* out = plat::OpenFileStream(utf8.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::fwrite("abc", 1, 3, out), 3u);
  EXPECT_EQ(std::fclose(out), 0);
  EXPECT_TRUE(fs::exists(folder / fs::path(u8"\u526F\u672C.txt")));
  EXPECT_EQ(fs::file_size(folder / fs::path(u8"\u526F\u672C.txt")), 3u);

  FILE* in = plat::OpenFileStream(utf8.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 3u);
  EXPECT_EQ(std::string(buffer), "abc");
  std::fclose(in);

  const std::u8string missing = (folder / "none.txt").u8string();
  EXPECT_EQ(plat::OpenFileStream(std::string(missing.begin(), missing.end()).c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(plat::OpenFileStream(nullptr, "rb"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  fs::remove_all(folder);
}

}  // namespace
