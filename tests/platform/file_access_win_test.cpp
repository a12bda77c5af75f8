// The Windows side of the platform layer's files: handles, status, locks,
// mapped files and UTF-8 names, through the layer's own calls. Windows only.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error_code.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/mapped_file.h"
#include "platform/text_encoding.h"
#include "platform/win/wide_names.h"

namespace {

// A fresh folder under the user's temporary folder, removed with its files.
class WinTempDir {
 public:
  WinTempDir() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    std::u16string wide(reinterpret_cast<const char16_t*>(base));
    path_ = plat::Utf16ToUtf8(wide) + "plat_win_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(GetTickCount());
    CreateDirectoryW(plat::win::WideName(path_).c_str(), nullptr);
  }
  ~WinTempDir() { RemoveTree(plat::win::WideName(path_)); }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }
  const std::string& path() const { return path_; }

  static void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE walk = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (walk != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring full = dir + L"\\" + name;
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(full);
        } else {
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(walk, &found));
      FindClose(walk);
    }
    RemoveDirectoryW(dir.c_str());
  }

 private:
  std::string path_;
};

TEST(WinFileAccessTest, DispositionsGiveTheWindowsNumbers) {
  WinTempDir dir;
  const std::string name = dir.File("a.bin");
  struct Case {
    plat::FileDisposition disposition;
    bool exists_before;
    bool opens;
    uint32_t error;
  };
  const Case cases[] = {
      {plat::FileDisposition::kOpenExisting, false, false, 2},
      {plat::FileDisposition::kTruncateExisting, false, false, 2},
      {plat::FileDisposition::kCreateNew, false, true, 0},
      {plat::FileDisposition::kCreateNew, true, false, 80},
      {plat::FileDisposition::kOpenAlways, true, true, 0},
      {plat::FileDisposition::kCreateAlways, true, true, 0},
  };
  for (const Case& c : cases) {
    DeleteFileW(plat::win::WideName(name).c_str());
    if (c.exists_before) {
      plat::FileHandle made =
          plat::OpenFile(name.c_str(), plat::kFileAccessWrite, plat::FileDisposition::kCreateAlways, false);
      ASSERT_NE(made, plat::kInvalidFileHandle);
      plat::CloseFile(made);
    }
    plat::FileHandle h =
        plat::OpenFile(name.c_str(), plat::kFileAccessRead | plat::kFileAccessWrite, c.disposition, false);
    EXPECT_EQ(h != plat::kInvalidFileHandle, c.opens) << static_cast<int>(c.disposition);
    if (h != plat::kInvalidFileHandle) {
      plat::CloseFile(h);
    } else {
      EXPECT_EQ(plat::LastFileError(), c.error) << static_cast<int>(c.disposition);
    }
  }
  // A folder is refused with 5; a missing folder on the way is 3.
  EXPECT_EQ(plat::OpenFile(dir.path().c_str(), plat::kFileAccessRead, plat::FileDisposition::kOpenExisting, false),
            plat::kInvalidFileHandle);
  EXPECT_EQ(plat::LastFileError(), 5u);
  EXPECT_EQ(plat::OpenFile(dir.File("none\\x.bin").c_str(), plat::kFileAccessRead, plat::FileDisposition::kOpenExisting,
                           false),
            plat::kInvalidFileHandle);
  EXPECT_EQ(plat::LastFileError(), 3u);
}

TEST(WinFileAccessTest, ReadWriteSeekSizeAndFlush) {
  WinTempDir dir;
  const std::string name = dir.File("rw.bin");
  plat::FileHandle h = plat::OpenFile(name.c_str(), plat::kFileAccessRead | plat::kFileAccessWrite,
                                      plat::FileDisposition::kCreateAlways, true);
  ASSERT_NE(h, plat::kInvalidFileHandle);
  EXPECT_TRUE(plat::IsOpenHandle(h));
  EXPECT_EQ(plat::WriteFile(h, "hello world", 11), 11);
  EXPECT_EQ(plat::FileSize(h), 11);
  EXPECT_EQ(plat::SeekFile(h, 6, 0), 6);
  char buffer[16] = {};
  EXPECT_EQ(plat::ReadFile(h, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(plat::ReadFile(h, buffer, sizeof buffer), 0);
  EXPECT_EQ(plat::SeekFile(h, -1, 0), -1);
  EXPECT_EQ(plat::LastFileError(), 131u);
  EXPECT_EQ(plat::SeekFile(h, 0, 3), -1);
  EXPECT_EQ(plat::LastFileError(), 87u);
  // The size changes without moving the position.
  EXPECT_EQ(plat::SeekFile(h, 2, 0), 2);
  EXPECT_TRUE(plat::SetFileSize(h, 100));
  EXPECT_EQ(plat::FileSize(h), 100);
  EXPECT_EQ(plat::SeekFile(h, 0, 1), 2);
  EXPECT_TRUE(plat::SetFileSize(h, 4));
  EXPECT_EQ(plat::SeekFile(h, 0, 2), 4);
  EXPECT_FALSE(plat::SetFileSize(h, -1));
  EXPECT_EQ(plat::LastFileError(), 131u);
  EXPECT_TRUE(plat::FlushFile(h));
  EXPECT_TRUE(plat::CloseFile(h));
  EXPECT_FALSE(plat::IsOpenHandle(h));
  EXPECT_FALSE(plat::IsOpenHandle(plat::kInvalidFileHandle));
  EXPECT_EQ(plat::ReadFile(plat::kInvalidFileHandle, buffer, 1), -1);
  EXPECT_EQ(plat::LastFileError(), 6u);
}

TEST(WinFileAccessTest, HandleWithoutDataAccessCarriesOutItsDisposition) {
  WinTempDir dir;
  const std::string name = dir.File("meta.bin");
  plat::FileHandle h = plat::OpenFile(name.c_str(), 0, plat::FileDisposition::kCreateNew, false);
  ASSERT_NE(h, plat::kInvalidFileHandle);
  EXPECT_EQ(plat::FileSize(h), 0);
  char byte = 0;
  EXPECT_EQ(plat::ReadFile(h, &byte, 1), -1);
  EXPECT_EQ(plat::WriteFile(h, "x", 1), -1);
  plat::CloseFile(h);
  EXPECT_TRUE(plat::PathExists(name.c_str()));
  EXPECT_EQ(plat::OpenFile(name.c_str(), 0, plat::FileDisposition::kCreateNew, false), plat::kInvalidFileHandle);
  EXPECT_EQ(plat::LastFileError(), 80u);
}

TEST(WinFileAccessTest, LockHeldByASecondHandleExcludesTheFirst) {
  WinTempDir dir;
  const std::string name = dir.File("lock.bin");
  const unsigned rw = plat::kFileAccessRead | plat::kFileAccessWrite;
  plat::FileHandle a = plat::OpenFile(name.c_str(), rw, plat::FileDisposition::kCreateAlways, false);
  plat::FileHandle b = plat::OpenFile(name.c_str(), rw, plat::FileDisposition::kOpenExisting, false);
  ASSERT_NE(a, plat::kInvalidFileHandle);
  ASSERT_NE(b, plat::kInvalidFileHandle);
  ASSERT_TRUE(plat::LockRange(b, 0, 10, true, false));
  EXPECT_FALSE(plat::LockRange(a, 5, 1, false, false));
  EXPECT_EQ(plat::LastFileError(), 33u);
  EXPECT_FALSE(plat::LockRange(a, 0, 1, true, false));
  EXPECT_EQ(plat::LastFileError(), 33u);
  // Outside the range, and shared against shared, do not collide.
  EXPECT_TRUE(plat::LockRange(a, 10, 5, true, false));
  EXPECT_TRUE(plat::UnlockRange(a, 10, 5));
  EXPECT_TRUE(plat::UnlockRange(b, 0, 10));
  EXPECT_TRUE(plat::LockRange(a, 0, 10, false, false));
  EXPECT_TRUE(plat::LockRange(b, 0, 10, false, false));
  EXPECT_FALSE(plat::LockRange(b, 0, 10, true, false));
  // A range not held is released without a failure.
  EXPECT_TRUE(plat::UnlockRange(b, 1000, 1)) << plat::LastFileError();
  // Closing a handle releases its locks.
  plat::CloseFile(a);
  EXPECT_TRUE(plat::UnlockRange(b, 0, 10));
  EXPECT_TRUE(plat::LockRange(b, 0, 10, true, true));
  plat::CloseFile(b);
}

TEST(WinFileAccessTest, PathQueriesCopyDeleteAndWritability) {
  WinTempDir dir;
  const std::string name = dir.File("src.txt");
  const std::string copy = dir.File("dst.txt");
  plat::FileHandle h = plat::OpenFile(name.c_str(), plat::kFileAccessWrite, plat::FileDisposition::kCreateNew, false);
  ASSERT_NE(h, plat::kInvalidFileHandle);
  plat::WriteFile(h, "abc", 3);
  plat::CloseFile(h);
  EXPECT_TRUE(plat::PathExists(name.c_str()));
  EXPECT_TRUE(plat::PathExists(dir.path().c_str()));
  EXPECT_FALSE(plat::PathExists(dir.File("none").c_str()));
  EXPECT_EQ(plat::LastFileError(), 2u);
  EXPECT_TRUE(plat::IsDirectory(dir.path().c_str()));
  EXPECT_FALSE(plat::IsDirectory(name.c_str()));
  EXPECT_TRUE(plat::CopyFileTo(copy.c_str(), name.c_str(), true));
  EXPECT_EQ(plat::PathFileSize(copy.c_str()), 3);
  EXPECT_FALSE(plat::CopyFileTo(copy.c_str(), name.c_str(), true));
  EXPECT_EQ(plat::LastFileError(), 80u);
  EXPECT_TRUE(plat::CopyFileTo(copy.c_str(), name.c_str(), false));
  EXPECT_FALSE(plat::CopyFileTo(copy.c_str(), dir.path().c_str(), false));
  EXPECT_EQ(plat::LastFileError(), 5u);

  EXPECT_TRUE(plat::FileIsWritable(name.c_str()));
  ASSERT_TRUE(SetFileAttributesW(plat::win::WideName(name).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(plat::FileIsWritable(name.c_str()));
  EXPECT_EQ(plat::LastFileError(), 5u);
  plat::FileStatus status;
  ASSERT_EQ(plat::StatPath(name.c_str(), &status), 0);
  EXPECT_EQ(status.mode & 0222u, 0u);
  SetFileAttributesW(plat::win::WideName(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(plat::FileIsWritable(dir.File("none").c_str()));
  EXPECT_EQ(plat::LastFileError(), 2u);

  EXPECT_FALSE(plat::DeleteFileAt(dir.path().c_str()));
  EXPECT_EQ(plat::LastFileError(), 5u);
  EXPECT_TRUE(plat::DeleteFileAt(copy.c_str()));
  EXPECT_FALSE(plat::DeleteFileAt(copy.c_str()));
  EXPECT_EQ(plat::LastFileError(), 2u);
}

TEST(WinFileAccessTest, FileStatusOfPathAndDescriptorAgree) {
  WinTempDir dir;
  const std::string name = dir.File("stat.bin");
  plat::FileHandle h = plat::OpenFile(name.c_str(), plat::kFileAccessWrite, plat::FileDisposition::kCreateNew, false);
  ASSERT_NE(h, plat::kInvalidFileHandle);
  plat::WriteFile(h, "0123456789", 10);
  plat::CloseFile(h);
  ASSERT_EQ(plat::SetFileTimes(name.c_str(), false, 1600000000, 250000, 1700000000, 500000), 0);

  plat::FileStatus by_path;
  ASSERT_EQ(plat::StatPath(name.c_str(), &by_path), 0);
  EXPECT_EQ(by_path.size, 10);
  EXPECT_EQ(by_path.mode & 0170000u, 0100000u);  // a regular file
  EXPECT_EQ(by_path.mode & 0777u, 0666u);
  EXPECT_EQ(by_path.link_count, 1u);
  EXPECT_EQ(by_path.modify_seconds, 1700000000);
  EXPECT_EQ(by_path.modify_nanoseconds, 500000000);
  EXPECT_EQ(by_path.access_seconds, 1600000000);

  const int fd = plat::OpenDescriptorReadWrite(name.c_str());
  ASSERT_GE(fd, 0);
  plat::FileStatus by_descriptor;
  ASSERT_EQ(plat::StatDescriptor(fd, &by_descriptor), 0);
  EXPECT_EQ(by_descriptor.inode, by_path.inode);
  EXPECT_EQ(by_descriptor.device, by_path.device);
  EXPECT_EQ(by_descriptor.size, 10);
  EXPECT_EQ(plat::SeekDescriptor(fd, 0, 2), 10);
  EXPECT_EQ(plat::CloseDescriptorOf(fd), 0);

  plat::FileStatus folder;
  ASSERT_EQ(plat::StatPath(dir.path().c_str(), &folder), 0);
  EXPECT_EQ(folder.mode & 0170000u, 0040000u);
  EXPECT_EQ(plat::StatPath(dir.File("none").c_str(), &folder), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(plat::StatDescriptor(12345, &folder), -1);
  EXPECT_EQ(errno, EBADF);

  ASSERT_EQ(plat::SetFileTimes(name.c_str(), true, 0, 0, 0, 0), 0);
  ASSERT_EQ(plat::StatPath(name.c_str(), &by_path), 0);
  EXPECT_GT(by_path.modify_seconds, 1700000000);
}

TEST(WinFileAccessTest, CurrentDirectoryAndFullPath) {
  WinTempDir dir;
  char saved[4096];
  ASSERT_NE(plat::CurrentDirectory(saved, sizeof saved), nullptr);
  ASSERT_EQ(plat::ChangeDirectory(dir.path().c_str()), 0);
  char here[4096];
  ASSERT_NE(plat::CurrentDirectory(here, sizeof here), nullptr);
  EXPECT_EQ(_stricmp(here, dir.path().c_str()), 0) << here;
  char tiny[2];
  EXPECT_EQ(plat::CurrentDirectory(tiny, sizeof tiny), nullptr);
  EXPECT_EQ(errno, ERANGE);
  std::string full;
  ASSERT_TRUE(plat::FullPath("sub\\..\\.\\x.txt", &full));
  EXPECT_EQ(_stricmp(full.c_str(), (dir.path() + "\\x.txt").c_str()), 0) << full;
  ASSERT_TRUE(plat::FullPath("C:/a//b/../c", &full));
  EXPECT_EQ(full, "C:\\a\\c");
  ASSERT_EQ(plat::ChangeDirectory(saved), 0);
}

// Players' profile folders often have Chinese names: every name must reach
// Windows as UTF-16, not through the ANSI code page.
TEST(WinFileAccessTest, ChineseFolderNameThroughTheUtf8Calls) {
  const std::string folder = "C:\\qel_\xE5\xBC\xA0\xE4\xB8\x89";  // C:\qel_张三
  const std::wstring wide_folder = L"C:\\qel_\u5F20\u4E09";
  WinTempDir::RemoveTree(wide_folder);
  ASSERT_EQ(plat::MakeDirectory(folder.c_str()), 0);
  EXPECT_EQ(GetFileAttributesW(wide_folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(plat::IsDirectory(folder.c_str()));

  const std::string file = folder + "\\a.txt";
  FILE* stream = plat::OpenFileStream(file.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fwrite("from a stream", 1, 13, stream), 13u);
  EXPECT_EQ(std::fflush(stream), 0);
  EXPECT_EQ(std::ferror(stream), 0);
  std::fclose(stream);
  EXPECT_NE(GetFileAttributesW((wide_folder + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);

  plat::FileHandle h = plat::OpenFile(file.c_str(), plat::kFileAccessRead, plat::FileDisposition::kOpenExisting, false);
  ASSERT_NE(h, plat::kInvalidFileHandle);
  char buffer[32] = {};
  EXPECT_EQ(plat::ReadFile(h, buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "from a stream");
  plat::CloseFile(h);
  plat::FileStatus status;
  EXPECT_EQ(plat::StatPath(file.c_str(), &status), 0);
  EXPECT_EQ(status.size, 13);
  EXPECT_EQ(plat::PathFileSize(file.c_str()), 13);
  EXPECT_TRUE(plat::FileIsWritable(file.c_str()));

  const std::string copy = folder + "\\\xE5\x89\xAF\xE6\x9C\xAC.txt";  // 副本.txt
  EXPECT_TRUE(plat::CopyFileTo(copy.c_str(), file.c_str(), true));
  EXPECT_NE(GetFileAttributesW((wide_folder + L"\\\u526F\u672C.txt").c_str()), INVALID_FILE_ATTRIBUTES);

  FILE* reader = plat::OpenFileStream(copy.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, reader), 13u);
  std::fclose(reader);
  EXPECT_EQ(plat::OpenFileStream((folder + "\\none.txt").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);

  plat::MappedFile mapped;
  ASSERT_TRUE(mapped.Open(folder + "\\map.bin", 4096));
  mapped.Close();
  plat::FileLock lock;
  EXPECT_TRUE(lock.TryLock(file));
  EXPECT_TRUE(plat::IsFileLocked(file));
  lock.Unlock();

  char saved[4096];
  ASSERT_NE(plat::CurrentDirectory(saved, sizeof saved), nullptr);
  ASSERT_EQ(plat::ChangeDirectory(folder.c_str()), 0);
  char here[4096];
  ASSERT_NE(plat::CurrentDirectory(here, sizeof here), nullptr);
  EXPECT_EQ(std::string(here), folder);
  ASSERT_EQ(plat::ChangeDirectory(saved), 0);

  EXPECT_TRUE(plat::DeleteFileAt(copy.c_str()));
  WinTempDir::RemoveTree(wide_folder);
}

TEST(WinFileLockTest, MarkDoesNotBlockTheWritersOwnWrites) {
  WinTempDir dir;
  const std::string name = dir.File("log.txt");
  plat::FileHandle writer =
      plat::OpenFile(name.c_str(), plat::kFileAccessWrite, plat::FileDisposition::kCreateAlways, false);
  ASSERT_NE(writer, plat::kInvalidFileHandle);
  EXPECT_FALSE(plat::IsFileLocked(name));
  plat::FileLock lock;
  ASSERT_TRUE(lock.TryLock(name));
  EXPECT_TRUE(lock.locked());
  // Windows locks are mandatory (wine does not enforce them on reads and
  // writes): the mark lies past the data, which stays free for the writer.
  EXPECT_EQ(plat::WriteFile(writer, "line\n", 5), 5);
  EXPECT_TRUE(plat::LockRange(writer, 0, uint64_t{1} << 40, true, false)) << plat::LastFileError();
  EXPECT_TRUE(plat::UnlockRange(writer, 0, uint64_t{1} << 40));
  char byte;
  plat::FileHandle reader =
      plat::OpenFile(name.c_str(), plat::kFileAccessRead, plat::FileDisposition::kOpenExisting, false);
  EXPECT_EQ(plat::ReadFile(reader, &byte, 1), 1);
  plat::CloseFile(reader);
  EXPECT_TRUE(plat::IsFileLocked(name));
  plat::FileLock second;
  EXPECT_FALSE(second.TryLock(name));
  // Moving keeps the lock; unlocking releases it.
  plat::FileLock moved(std::move(lock));
  EXPECT_FALSE(lock.locked());
  EXPECT_TRUE(plat::IsFileLocked(name));
  moved.Unlock();
  EXPECT_FALSE(plat::IsFileLocked(name));
  EXPECT_TRUE(second.TryLock(name));
  plat::CloseFile(writer);
  EXPECT_FALSE(second.TryLock(dir.File("none")));
  EXPECT_FALSE(plat::IsFileLocked(dir.File("none")));
}

TEST(WinMappedFileTest, ReservesMapsAndKeepsContents) {
  WinTempDir dir;
  const std::string name = dir.File("cache.dat");
  plat::MappedFile mapped;
  ASSERT_TRUE(mapped.Open(name, 64 * 1024));
  EXPECT_TRUE(mapped.has_file());
  EXPECT_EQ(mapped.size(), 64u * 1024);
  EXPECT_EQ(plat::PathFileSize(name.c_str()), 64 * 1024);
  std::memcpy(mapped.data(), "mapped", 6);
  mapped.data()[64 * 1024 - 1] = 0x5A;
  ASSERT_TRUE(plat::SetFileTimes(name.c_str(), false, 1000000000, 0, 1000000000, 0) == 0);
  EXPECT_TRUE(mapped.Flush());
  plat::FileStatus status;
  ASSERT_EQ(plat::StatPath(name.c_str(), &status), 0);
  EXPECT_GT(status.modify_seconds, 1000000000);
  // The stores reached the file without a write call.
  plat::FileHandle h = plat::OpenFile(name.c_str(), plat::kFileAccessRead, plat::FileDisposition::kOpenExisting, false);
  char head[6];
  EXPECT_EQ(plat::ReadFile(h, head, 6), 6);
  EXPECT_EQ(std::memcmp(head, "mapped", 6), 0);
  plat::CloseFile(h);
  mapped.Close();
  EXPECT_FALSE(mapped.mapped());
  EXPECT_FALSE(mapped.Flush());

  // A smaller mapping of a longer file keeps it whole.
  ASSERT_TRUE(mapped.Open(name, 4096));
  EXPECT_EQ(std::memcmp(mapped.data(), "mapped", 6), 0);
  mapped.Close();
  EXPECT_EQ(plat::PathFileSize(name.c_str()), 64 * 1024);

  EXPECT_FALSE(mapped.Open(name, 0));
  EXPECT_FALSE(mapped.Open(dir.File("none\\x.dat"), 4096));
  EXPECT_FALSE(mapped.mapped());

  plat::MappedFile memory;
  ASSERT_TRUE(memory.Open("", 8192));
  EXPECT_FALSE(memory.has_file());
  memory.data()[8191] = 1;
  EXPECT_FALSE(memory.Flush());
}

}  // namespace
