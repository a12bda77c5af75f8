// The facts the layer reads from the system for the code above it: the
// executable, the temporary folder, the calendar, a file's status and the
// processor; and the classes that hold a system object in a NativeHandle. Each system's case
// asks its own system for the fact.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/folder.h"
#include "platform/mapped_file.h"
#include "platform/module_path.h"
#include "platform/processor_info.h"
#include "platform/text_encoding.h"
#include "platform/windows_path.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using qel_test::ScopedEnv;
using TempDir = qel_test::TempFolder;

TEST(ExecutablePathTest, IsThisProgram) {
  const fs::path exe = plat::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(exe.is_absolute());
#ifdef _WIN32
  std::wstring system(32768, L'\0');
  system.resize(GetModuleFileNameW(nullptr, system.data(), static_cast<DWORD>(system.size())));
  EXPECT_EQ(exe.wstring(), system);
#else
  EXPECT_EQ(exe, fs::read_symlink("/proc/self/exe"));
#endif
  // The test links the layer statically, so the layer's module is the program.
  EXPECT_EQ(plat::FilePathToUtf8(exe), plat::Utf16ToUtf8(plat::OwnModulePath()));
}

TEST(TempFolderTest, FollowsTheSystemSettingAndFallsBack) {
  // TMPDIR on POSIX; on Windows TMP, the first that GetTempPathW reads.
#ifdef _WIN32
  const char* setting = "TMP";
  const fs::path fixed = "C:\\Windows\\Temp";
#else
  const char* setting = "TMPDIR";
  const fs::path fixed = "/tmp";
#endif
  TempDir dir;
  {
    ScopedEnv tmpdir(setting, plat::FilePathToUtf8(dir.path()));
    // The folder as given (GetTempPathW adds a separator at the end).
    std::string folder = plat::FilePathToUtf8(plat::TempFolder());
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    EXPECT_EQ(folder, plat::FilePathToUtf8(dir.path()));
  }
  {
    // A setting that names no folder: the system's fixed folder.
    ScopedEnv tmpdir(setting, plat::FilePathToUtf8(dir.path() / "missing"));
    EXPECT_EQ(plat::TempFolder(), fixed);
  }
}

TEST(CalendarTest, LocalAndUtcFieldsForKnownTimes) {
  qel_test::ScopedTimeZone tz("UTC-8");  // eight hours east of UTC, no daylight saving
  const struct {
    int64_t seconds;
    bool local;
    plat::CalendarTime expected;  // second minute hour day month year weekday year_day daylight
  } cases[] = {
      {0, false, {0, 0, 0, 1, 0, 70, 4, 0, 0}},
      {0, true, {0, 0, 8, 1, 0, 70, 4, 0, 0}},
      {951782400 + 3661, false, {1, 1, 1, 29, 1, 100, 2, 59, 0}},  // 2000-02-29 01:01:01, a Tuesday
      {1767225599, true, {59, 59, 7, 1, 0, 126, 4, 0, 0}},         // 2025-12-31 23:59:59 UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << (c.local ? " local" : " utc"));
    plat::CalendarTime got{};
    ASSERT_TRUE(c.local ? plat::LocalCalendar(c.seconds, &got) : plat::UtcCalendar(c.seconds, &got));
    EXPECT_EQ(got.second, c.expected.second);
    EXPECT_EQ(got.minute, c.expected.minute);
    EXPECT_EQ(got.hour, c.expected.hour);
    EXPECT_EQ(got.day, c.expected.day);
    EXPECT_EQ(got.month, c.expected.month);
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.weekday, c.expected.weekday);
    EXPECT_EQ(got.year_day, c.expected.year_day);
    EXPECT_EQ(got.daylight, c.expected.daylight);
  }
  EXPECT_FALSE(plat::LocalCalendar(0, nullptr));
}

#ifndef _WIN32
// On Windows the C runtime's record has other fields: WinFileAccessTest.FileStatusOfPathAndDescriptorAgree
// (file_access_win_test.cpp) checks them.
TEST(FileStatusTest, CarriesEveryFieldOfTheSystemsRecord) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  std::ofstream(file) << "12345";
  const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);

  plat::FileStatus by_path;
  ASSERT_EQ(plat::StatPath(file.c_str(), &by_path), 0);
  const int fd = plat::OpenDescriptorReadWrite(file.c_str());
  ASSERT_GE(fd, 0);
  plat::FileStatus by_descriptor;
  ASSERT_EQ(plat::StatDescriptor(fd, &by_descriptor), 0);
  plat::CloseDescriptorOf(fd);

  for (const plat::FileStatus* s : {&by_path, &by_descriptor}) {
    EXPECT_EQ(s->device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(s->inode, static_cast<uint64_t>(st.st_ino));
    EXPECT_EQ(s->mode, static_cast<uint32_t>(st.st_mode));
    EXPECT_TRUE(S_ISREG(s->mode));
    EXPECT_EQ(s->link_count, 1u);
    EXPECT_EQ(s->user, static_cast<uint32_t>(getuid()));
    EXPECT_EQ(s->size, 5);
    EXPECT_EQ(s->blocks, static_cast<int64_t>(st.st_blocks));
    EXPECT_EQ(s->access_seconds, 1000000000);
    EXPECT_EQ(s->access_nanoseconds, 123456789);
    EXPECT_EQ(s->modify_seconds, 1200000000);
    EXPECT_EQ(s->modify_nanoseconds, 987654321);
    EXPECT_EQ(s->change_seconds, static_cast<int64_t>(st.st_ctim.tv_sec));
  }
  plat::FileStatus missing;
  EXPECT_EQ(plat::StatPath((dir.path() / "missing").c_str(), &missing), -1);
  EXPECT_EQ(errno, ENOENT);
}
#endif

// The brand text as the system reads it from the processor: the kernel's "model name", or
// Windows' ProcessorNameString in the registry.
std::string KernelModelName() {
#ifdef _WIN32
  wchar_t name[256] = {};
  DWORD bytes = sizeof name;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString",
                   RRF_RT_REG_SZ, nullptr, name, &bytes) != ERROR_SUCCESS) {
    return std::string();
  }
  const std::wstring wide(name);
  return plat::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      return colon == std::string::npos ? std::string() : line.substr(colon + 2);
    }
  }
  return std::string();
#endif
}

TEST(ProcessorInfoTest, BrandTextIsTheKernelsModelName) {
#if !defined(__i386__) && !defined(__x86_64__)
  EXPECT_TRUE(plat::ProcessorBrandText().empty());
  GTEST_SKIP() << "not an x86 processor";
#endif
  const std::string model = KernelModelName();
  if (model.empty()) GTEST_SKIP() << "the system names no processor model";
  // The system drops the blanks some processors put around the text.
  const auto trim = [](std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  const std::string brand = trim(plat::ProcessorBrandText());
  EXPECT_EQ(brand, trim(model));
  EXPECT_EQ(brand.find('\0'), std::string::npos);
}

TEST(NativeHandleHoldersTest, MovedLockKeepsItAndOverwrittenLockReleasesIt) {
  TempDir dir;
  const std::string a = (dir.path() / "a").string();
  const std::string b = (dir.path() / "b").string();
  std::ofstream(a).put('x');
  std::ofstream(b).put('x');
  plat::FileLock first;
  ASSERT_TRUE(first.TryLock(a));
  plat::FileLock second;
  ASSERT_TRUE(second.TryLock(b));
  second = std::move(first);  // b's lock goes, a's moves over
  EXPECT_FALSE(first.locked());
  EXPECT_TRUE(second.locked());
  EXPECT_TRUE(plat::IsFileLocked(a));
  EXPECT_FALSE(plat::IsFileLocked(b));
  second.Unlock();
  EXPECT_FALSE(second.locked());
  EXPECT_FALSE(plat::IsFileLocked(a));
}

TEST(NativeHandleHoldersTest, MappedFileKnowsWhetherAFileBacksIt) {
  TempDir dir;
  plat::MappedFile memory;
  ASSERT_TRUE(memory.Open("", 4096));
  EXPECT_TRUE(memory.mapped());
  EXPECT_FALSE(memory.has_file());
  EXPECT_FALSE(memory.Flush());

  plat::MappedFile file;
  const std::string path = (dir.path() / "m").string();
  ASSERT_TRUE(file.Open(path, 4096));
  EXPECT_TRUE(file.has_file());
  file.data()[0] = 'q';
  EXPECT_TRUE(file.Flush());
  file.Close();
  EXPECT_FALSE(file.has_file());
  EXPECT_FALSE(file.Flush());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(in.get(), 'q');
}

}  // namespace
