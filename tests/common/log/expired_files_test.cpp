#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "log/expired_files.h"
#include "log_test_support.h"
#include "temp_folder.h"
#include "platform/file_lock.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

class ExpiredFilesTest : public ::testing::Test {
 protected:
  // Makes a file of size bytes (sparse) last written age before now.
  fs::path Make(const std::string& name, std::chrono::minutes age, uint64_t size = 1) {
    fs::path p = dir_.path() / name;
    std::ofstream(p).put('x');
    fs::resize_file(p, size);
    fs::last_write_time(p, now_ - age);
    return p;
  }
  void Run(int32_t hours, uint64_t budget) {
    base::DeleteExpiredFiles(plat::Utf8ToUtf16(plat::FilePathToUtf8(dir_.path())), u"lumora.qel_helper", u".log", hours,
                             budget);
  }
  qel_test::TempFolder dir_;
  fs::file_time_type now_ = fs::file_time_type::clock::now();
};

using std::chrono::hours;
using std::chrono::minutes;

TEST_F(ExpiredFilesTest, AgeLimitAndNameRules) {
  auto expired = Make("lumora.qel_helper.a.log", hours(336) + minutes(1));
  auto young = Make("lumora.qel_helper.b.log", hours(335) + minutes(59));
  auto other_name = Make("lumora.other.c.log", hours(1000));
  auto other_case = Make("lumora.qel_helper.d.LOG", hours(1000));
  auto no_ext = Make("lumora.qel_helper", hours(1000));
  auto future = Make("lumora.qel_helper.e.log", -hours(5));
  fs::create_directory(dir_.path() / "sub");
  auto in_sub = dir_.path() / "sub" / "lumora.qel_helper.f.log";
  std::ofstream(in_sub).put('x');
  fs::last_write_time(in_sub, now_ - hours(1000));
  Run(336, 52428800);
  EXPECT_FALSE(fs::exists(expired));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(other_name));
  EXPECT_TRUE(fs::exists(other_case));
  EXPECT_TRUE(fs::exists(no_ext));
  EXPECT_TRUE(fs::exists(future));
  EXPECT_TRUE(fs::exists(in_sub));
}

TEST_F(ExpiredFilesTest, SizeBudgetDeletesTheOldestFirst) {
  auto oldest = Make("lumora.qel_helper.1.log", minutes(30), 30 * kMiB);
  auto middle = Make("lumora.qel_helper.2.log", minutes(20), 30 * kMiB);
  auto newest = Make("lumora.qel_helper.3.log", minutes(10), 30 * kMiB);
  // Files that do not match count for nothing.
  auto unrelated = Make("unrelated.log", minutes(40), 30 * kMiB);
  Run(336, 50 * kMiB);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(middle));
  EXPECT_TRUE(fs::exists(newest));
  EXPECT_TRUE(fs::exists(unrelated));
}

TEST_F(ExpiredFilesTest, TotalEqualToTheBudgetDeletesNothing) {
  auto a = Make("lumora.qel_helper.1.log", minutes(30), 25 * kMiB);
  auto b = Make("lumora.qel_helper.2.log", minutes(20), 25 * kMiB);
  Run(336, 50 * kMiB);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
}

TEST_F(ExpiredFilesTest, FilesWithEqualWriteTimesAllCount) {
  auto a = Make("lumora.qel_helper.1.log", minutes(30), 30 * kMiB);
  auto b = Make("lumora.qel_helper.2.log", minutes(30), 30 * kMiB);
  auto c = Make("lumora.qel_helper.3.log", minutes(30), 30 * kMiB);
  Run(336, 50 * kMiB);
  int left = fs::exists(a) + fs::exists(b) + fs::exists(c);
  EXPECT_EQ(left, 1);
}

TEST_F(ExpiredFilesTest, LockedFileIsNeverDeleted) {
  auto current = Make("lumora.qel_helper.now.log", hours(400), 30 * kMiB);
  auto older = Make("lumora.qel_helper.old.log", minutes(50), 30 * kMiB);
  auto oldest = Make("lumora.qel_helper.oldest.log", minutes(60), 30 * kMiB);
  plat::FileLock lock;
  ASSERT_TRUE(lock.TryLock(current.string()));
  Run(336, 10 * kMiB);
  EXPECT_TRUE(fs::exists(current));  // expired by age and over budget, but being written
  EXPECT_FALSE(fs::exists(older));
  EXPECT_FALSE(fs::exists(oldest));
  lock.Unlock();
  Run(336, 10 * kMiB);
  EXPECT_FALSE(fs::exists(current));
}

TEST_F(ExpiredFilesTest, MissingFolderEndsQuietly) {
  base::DeleteExpiredFiles(plat::Utf8ToUtf16((dir_.path() / "absent").string()), u"lumora", u".log", 1, 1);
  SUCCEED();
}

}  // namespace
