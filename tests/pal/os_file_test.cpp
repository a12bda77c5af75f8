#include "pal/os_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pal/os_errno.h"
#include "temp_folder.h"

namespace {

// The C library's file number of a handle: the handle itself on POSIX; on
// Windows a new number bound to the handle (the handle stays the caller's to
// close; the number is left behind with it).
int DescriptorOf(os_handle h) {
#if defined(_WIN32)
  return _open_osfhandle(static_cast<intptr_t>(h), 0);
#else
  return static_cast<int>(h);
#endif
}

TEST(OsFile, OpenFlagsChooseTheDisposition) {
  qel_test::TempFolder dir;
  dir.Write("full", "contents");
  struct Case {
    const char* name;
    int flags;
    bool opens;
    const char* after;  // the file's contents afterwards; none: no file
  } cases[] = {
      {"full", OS_OPEN_WRITE | OS_OPEN_CREATE | OS_OPEN_EXCLUSIVE, false, "contents"},
      {"new1", OS_OPEN_WRITE | OS_OPEN_CREATE | OS_OPEN_EXCLUSIVE, true, ""},
      {"full", OS_OPEN_READ | OS_OPEN_CREATE, true, "contents"},
      {"new2", OS_OPEN_READ | OS_OPEN_CREATE, true, ""},
      {"missing", OS_OPEN_WRITE | OS_OPEN_TRUNCATE, false, nullptr},
      {"missing", OS_OPEN_READ, false, nullptr},
      {"full", OS_OPEN_READ, true, "contents"},
      // Neither read nor write: the disposition alone, no data access.
      {"full", OS_OPEN_CREATE | OS_OPEN_EXCLUSIVE, false, "contents"},
      {"new3", OS_OPEN_CREATE | OS_OPEN_EXCLUSIVE, true, ""},
      {"full", OS_OPEN_CREATE, true, "contents"},
      {"new4", OS_OPEN_CREATE, true, ""},
      {"full", 0, true, "contents"},
      {"missing", 0, false, nullptr},
      {"full", OS_OPEN_WRITE | OS_OPEN_CREATE | OS_OPEN_TRUNCATE, true, ""},
  };
  for (const Case& c : cases) {
    os_handle h = os_open_file((dir / c.name).c_str(), c.flags);
    EXPECT_EQ(h != OS_INVALID_HANDLE, c.opens) << c.name << " " << c.flags;
    if (!c.opens) {
      EXPECT_NE(os_errno(), 0);
    }
    EXPECT_EQ(os_close_handle(h), 0);
    EXPECT_EQ(std::filesystem::exists(dir / c.name), c.after != nullptr) << c.name;
    if (c.after != nullptr) {
      EXPECT_EQ(dir.Read(c.name), c.after) << c.name << " " << c.flags;
    }
  }
  os_open_file((dir / "missing").c_str(), OS_OPEN_READ);
  EXPECT_EQ(os_errno(), OS_ENOENT);
  os_open_file((dir / "full").c_str(), OS_OPEN_WRITE | OS_OPEN_CREATE | OS_OPEN_EXCLUSIVE);
  EXPECT_EQ(os_errno(), OS_EEXIST);
  EXPECT_EQ(os_close_handle(OS_INVALID_HANDLE), 0);
}

TEST(OsFile, HandleWithoutDataAccessNeitherReadsNorWrites) {
  qel_test::TempFolder dir;
  dir.Write("full", "contents");
  os_handle h = os_open_file((dir / "full").c_str(), 0);
  ASSERT_NE(h, OS_INVALID_HANDLE);
  char byte = 0;
  int count = 1;
  EXPECT_EQ(os_read(h, &byte, &count), -1);
  count = 1;
  EXPECT_EQ(os_write(h, "x", &count), -1);
  EXPECT_EQ(os_close_handle(h), 0);
  EXPECT_EQ(dir.Read("full"), "contents");
}

TEST(OsFile, ReadWriteSeekAndSize) {
  qel_test::TempFolder dir;
  os_handle h = os_open_file((dir / "f").c_str(), OS_OPEN_READ | OS_OPEN_WRITE | OS_OPEN_CREATE);
  ASSERT_NE(h, OS_INVALID_HANDLE);
  int count = 5;
  EXPECT_EQ(os_write(h, "hello", &count), 5);
  count = 0;
  EXPECT_EQ(os_write(h, "x", &count), -1);
  EXPECT_EQ(os_seek(h, 0, 0), 0);
  char buffer[16] = {};
  count = sizeof buffer;
  EXPECT_EQ(os_file_read(h, buffer, &count), 5);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  count = sizeof buffer;
  EXPECT_EQ(os_read(h, buffer, &count), 0);  // at the end
  EXPECT_EQ(os_seek(h, -2, 2), 3);
  EXPECT_EQ(os_seek(h, 1, 1), 4);
  EXPECT_EQ(os_seek(h, 0, 3), -1);
  EXPECT_EQ(os_seek(h, -10, 0), -1);
  EXPECT_EQ(os_handle_size(h), 5u);
  EXPECT_EQ(os_set_size(h, 2), 0);
  EXPECT_EQ(os_handle_size(h), 2u);
  EXPECT_EQ(os_seek(h, 0, 1), 2);  // os_set_size moves to the size
  EXPECT_EQ(os_flush(h), 0);
  EXPECT_EQ(os_close_handle(h), 0);
  EXPECT_EQ(dir.Read("f"), "he");
  EXPECT_EQ(os_close_handle(h), -1);
  EXPECT_EQ(os_errno(), OS_EBADF);
}

TEST(OsFile, RegionLocksExcludeOtherHandlesOfTheSameProcess) {
  qel_test::TempFolder dir;
  dir.Write("f", "0123456789");
  os_handle a = os_open_file((dir / "f").c_str(), OS_OPEN_READ | OS_OPEN_WRITE);
  os_handle b = os_open_file((dir / "f").c_str(), OS_OPEN_READ | OS_OPEN_WRITE);
  ASSERT_NE(a, OS_INVALID_HANDLE);
  ASSERT_NE(b, OS_INVALID_HANDLE);
  EXPECT_EQ(os_lock_region(a, 2, 4), 0);
  EXPECT_EQ(os_lock_region(b, 5, 1), -1);
  EXPECT_EQ(os_errno(), OS_EACCES);
  EXPECT_EQ(os_lock_region(b, 6, 4), 0);  // no overlap
  EXPECT_EQ(os_unlock_region(a, 2, 4), 0);
  EXPECT_EQ(os_lock_region(b, 2, 4), 0);
  os_close_handle(b);  // closing releases b's locks
  EXPECT_EQ(os_lock_region(a, 0, 10), 0);
  os_close_handle(a);
}

TEST(OsFile, FlockSharedExclusiveAndUnlock) {
  qel_test::TempFolder dir;
  dir.Write("f", "x");
  // An exclusive lock needs write access here.
  os_handle ha = os_open_file((dir / "f").c_str(), OS_OPEN_READ | OS_OPEN_WRITE);
  os_handle hb = os_open_file((dir / "f").c_str(), OS_OPEN_READ | OS_OPEN_WRITE);
  ASSERT_NE(ha, OS_INVALID_HANDLE);
  ASSERT_NE(hb, OS_INVALID_HANDLE);
  int a = DescriptorOf(ha);
  int b = DescriptorOf(hb);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(os_flock(a, OS_LOCK_UN), 0);  // nothing held
  EXPECT_EQ(os_flock(a, OS_LOCK_SH | OS_LOCK_NB), 0);
  EXPECT_EQ(os_flock(b, OS_LOCK_SH | OS_LOCK_NB), 0);
  EXPECT_EQ(os_flock(b, OS_LOCK_EX | OS_LOCK_NB), -1);  // a still shares it
  EXPECT_EQ(os_errno(), OS_EACCES);
  EXPECT_EQ(os_flock(a, OS_LOCK_UN), 0);
  EXPECT_EQ(os_flock(b, OS_LOCK_EX | OS_LOCK_NB), 0);
  EXPECT_EQ(os_flock(a, OS_LOCK_SH | OS_LOCK_NB), -1);
  EXPECT_EQ(os_flock(a, OS_LOCK_NB), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  EXPECT_EQ(os_flock(-1, OS_LOCK_EX), -1);
  EXPECT_EQ(os_errno(), OS_EBADF);
  os_close_handle(ha);
  os_close_handle(hb);
}

TEST(OsFile, ReadWholeFile) {
  qel_test::TempFolder dir;
  dir.Write("empty", "");
  dir.Write("text", std::string("ab\0cd", 5));
  char* buffer = reinterpret_cast<char*>(1);
  uint32_t size = 77;
  EXPECT_EQ(os_read_file((dir / "empty").c_str(), &buffer, &size), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);

  ASSERT_EQ(os_read_file((dir / "text").c_str(), &buffer, &size), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::string(buffer, 5), std::string("ab\0cd", 5));
  EXPECT_EQ(buffer[5], '\0');
  std::free(buffer);

  EXPECT_EQ(os_read_file((dir / "missing").c_str(), &buffer, &size), -1);
  EXPECT_EQ(os_errno(), OS_ENOENT);
  EXPECT_EQ(buffer, nullptr);

  // From a handle's position to the end.
  os_handle h = os_open_file((dir / "text").c_str(), OS_OPEN_READ);
  ASSERT_EQ(os_seek(h, 3, 0), 3);
  ASSERT_EQ(os_read_handle(h, &buffer, &size), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(std::string(buffer), "cd");
  std::free(buffer);
  os_close_handle(h);
}

TEST(OsFile, ShortReadGivesNoBuffer) {
  // sysfs files claim a whole page and hold a line: the read ends before the
  // size, and the call must fail without leaving a buffer behind.
  const char* path = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat st {};
  if (stat(path, &st) != 0 || st.st_size != 4096) GTEST_SKIP() << "no sysfs file of a page";
  char* buffer = reinterpret_cast<char*>(1);
  uint32_t size = 77;
  EXPECT_EQ(os_read_file(path, &buffer, &size), -1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(OsFile, FtruncateKeepsThePosition) {
  qel_test::TempFolder dir;
  dir.Write("f", "0123456789");
  os_handle h = os_open_file((dir / "f").c_str(), OS_OPEN_READ | OS_OPEN_WRITE);
  int fd = DescriptorOf(h);
  ASSERT_EQ(os_lseek64(fd, 3, 0), 3);
  EXPECT_EQ(os_ftruncate(fd, 6), 0);
  EXPECT_EQ(os_lseek64(fd, 0, 1), 3);
  int count = 1;
  EXPECT_EQ(os_write(h, "X", &count), 1);
  os_close_handle(h);
  EXPECT_EQ(dir.Read("f"), "012X45");
  EXPECT_EQ(os_ftruncate(fd, 1), -1);  // closed
  EXPECT_EQ(os_errno(), OS_EBADF);

  EXPECT_EQ(os_truncate((dir / "f").c_str(), 2), 0);
  EXPECT_EQ(dir.Read("f"), "01");
  EXPECT_EQ(os_truncate((dir / "missing").c_str(), 2), -1);
  EXPECT_EQ(os_errno(), OS_ENOENT);
}

TEST(OsFile, PathOperations) {
  qel_test::TempFolder dir;
  dir.Write("a", "abc");
  EXPECT_EQ(os_file_exists((dir / "a").c_str()), 0);
  EXPECT_EQ(os_file_exists(dir.path().string().c_str()), 0);
  EXPECT_EQ(os_file_exists((dir / "b").c_str()), -1);
  EXPECT_EQ(os_file_size((dir / "a").c_str()), 3);
  EXPECT_EQ(os_file_size((dir / "b").c_str()), -1);

  EXPECT_EQ(os_copy_file((dir / "b").c_str(), (dir / "a").c_str(), 1), 0);
  EXPECT_EQ(dir.Read("b"), "abc");
  EXPECT_EQ(os_copy_file((dir / "b").c_str(), (dir / "a").c_str(), 1), -1);
  EXPECT_EQ(os_errno(), OS_EEXIST);
  dir.Write("a", "new");
  EXPECT_EQ(os_copy_file((dir / "b").c_str(), (dir / "a").c_str(), 0), 0);
  EXPECT_EQ(dir.Read("b"), "new");

  struct stat st {};
  EXPECT_EQ(os_stat((dir / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(os_stat((dir / "c").c_str(), &st), -1);
  EXPECT_EQ(os_errno(), OS_ENOENT);

  os_utimbuf times{1000000000, 1200000000};
  EXPECT_EQ(os_utime((dir / "b").c_str(), &times), 0);
  ASSERT_EQ(stat((dir / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, 1000000000);
  EXPECT_EQ(st.st_mtime, 1200000000);
  os_time_value values[2] = {{1300000000, 999999}, {1400000000, 5}};
  EXPECT_EQ(os_utimes((dir / "b").c_str(), values), 0);
  ASSERT_EQ(stat((dir / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1400000000);
  // Whole seconds only.
#if defined(_WIN32)
  // Windows' stat has no fractions: the file's own time (100 ns units) tells.
  auto since_epoch = std::filesystem::last_write_time(dir.path() / "b").time_since_epoch();
  EXPECT_EQ(since_epoch % std::chrono::seconds(1), since_epoch.zero());
#else
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
#endif
#if defined(_WIN32)
  // os_stat and os_fstat give the C runtime's record of the type and
  // permission bits, links, owner, size and whole-second times; as the
  // device and file number (which the runtime leaves at the drive and 0) the
  // volume's serial and the file's index, the same by path and by
  // descriptor.
  // The runtime's record is taken beside each (wine moves the access time
  // when the file opens).
  struct stat by_path;
  struct stat by_descriptor;
  struct stat want[2];
  std::memset(&by_path, 0x5A, sizeof by_path);
  std::memset(&by_descriptor, 0x5A, sizeof by_descriptor);
  ASSERT_EQ(os_stat((dir / "b").c_str(), &by_path), 0);
  ASSERT_EQ(stat((dir / "b").c_str(), &want[0]), 0);
  os_handle h = os_open_file((dir / "b").c_str(), OS_OPEN_READ);
  ASSERT_EQ(os_fstat(DescriptorOf(h), &by_descriptor), 0);
  ASSERT_EQ(stat((dir / "b").c_str(), &want[1]), 0);
  os_close_handle(h);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "os_stat" : "os_fstat");
    const struct stat& got = i == 0 ? by_path : by_descriptor;
    EXPECT_EQ(got.st_mode, want[i].st_mode);
    EXPECT_EQ(got.st_nlink, want[i].st_nlink);
    EXPECT_EQ(got.st_uid, want[i].st_uid);
    EXPECT_EQ(got.st_gid, want[i].st_gid);
    EXPECT_EQ(got.st_size, want[i].st_size);
    EXPECT_EQ(got.st_atime, want[i].st_atime);
    EXPECT_EQ(got.st_mtime, 1400000000);
    EXPECT_EQ(got.st_ctime, want[i].st_ctime);
  }
  EXPECT_EQ(by_descriptor.st_dev, by_path.st_dev);
  EXPECT_EQ(by_descriptor.st_ino, by_path.st_ino);
#else
  // os_stat and os_fstat give the C library's whole record.
  for (int by_descriptor = 0; by_descriptor < 2; ++by_descriptor) {
    SCOPED_TRACE(by_descriptor ? "os_fstat" : "os_stat");
    struct stat got;
    std::memset(&got, 0x5A, sizeof got);
    if (by_descriptor) {
      os_handle h = os_open_file((dir / "b").c_str(), OS_OPEN_READ);
      ASSERT_EQ(os_fstat(DescriptorOf(h), &got), 0);
      os_close_handle(h);
    } else {
      ASSERT_EQ(os_stat((dir / "b").c_str(), &got), 0);
    }
    EXPECT_EQ(got.st_dev, st.st_dev);
    EXPECT_EQ(got.st_ino, st.st_ino);
    EXPECT_EQ(got.st_mode, st.st_mode);
    EXPECT_EQ(got.st_nlink, st.st_nlink);
    EXPECT_EQ(got.st_uid, st.st_uid);
    EXPECT_EQ(got.st_size, st.st_size);
    EXPECT_EQ(got.st_blocks, st.st_blocks);
    EXPECT_EQ(got.st_atim.tv_sec, st.st_atim.tv_sec);
    EXPECT_EQ(got.st_mtim.tv_sec, 1400000000);
    EXPECT_EQ(got.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    EXPECT_EQ(got.st_ctim.tv_sec, st.st_ctim.tv_sec);
    EXPECT_EQ(got.st_ctim.tv_nsec, st.st_ctim.tv_nsec);
  }
#endif

  EXPECT_EQ(os_delete_file((dir / "b").c_str()), 0);
  EXPECT_EQ(os_delete_file((dir / "b").c_str()), -1);
  EXPECT_EQ(os_errno(), OS_ENOENT);
  EXPECT_EQ(os_delete_file(dir.path().string().c_str()), -1);  // a directory
}

TEST(OsFile, FormattedReading) {
  qel_test::TempFolder dir;
  dir.Write("n", "12 ab");
  FILE* f = std::fopen((dir / "n").c_str(), "r");
  ASSERT_NE(f, nullptr);
  int n = 0;
  char word[8] = {};
  EXPECT_EQ(os_fscanf(f, "%d %7s", &n, word), 2);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(std::string(word), "ab");
  std::fclose(f);
}

}  // namespace
