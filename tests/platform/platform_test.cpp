// The platform layer's services on both systems; where a rule takes a system's own form (the
// ids, the paths, the error numbers), each system's case says it. The Windows-only cases are in
// the *_win_test.cpp files of this program.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console_text.h"
#include "platform/debug_output.h"
#include "platform/error_code.h"
#include "platform/event.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/folder.h"
#include "platform/module_path.h"
#include "platform/process_info.h"
#include "platform/profile.h"
#include "platform/program_arguments.h"
#include "platform/random_bytes.h"
#include "platform/semaphore.h"
#include "platform/text_encoding.h"
#include "platform/thread.h"
#include "platform/thread_slot.h"
#include "platform/windows_path.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using TempDir = qel_test::TempFolder;

std::u16string U16(const std::string& s) { return plat::Utf8ToUtf16(s); }
// A path as the layer's UTF-8 calls take it.
std::string Utf8(const fs::path& path) { return plat::FilePathToUtf8(path); }
// 张三, as players' profile folders are often named.
const fs::path kChineseName = plat::FilePathFromUtf8("qel_\xe5\xbc\xa0\xe4\xb8\x89");

TEST(ClockTest, SystemClocksMoveOnAndMatchTheSystemTime) {
  const int64_t mono_before = plat::MonotonicNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t mono_after = plat::MonotonicNs();
  EXPECT_GE(mono_after - mono_before, 15LL * 1000000);
  EXPECT_LT(mono_after - mono_before, 2000LL * 1000000);
  EXPECT_NEAR(static_cast<double>(plat::WallClockSeconds()), static_cast<double>(std::time(nullptr)), 2.0);
  // Nanoseconds since 1970 (on Windows not 100-ns intervals since 1601).
  EXPECT_NEAR(static_cast<double>(plat::WallClockNs() / 1000000000), static_cast<double>(std::time(nullptr)), 2.0);
  // The tick count is the monotonic clock's milliseconds cut to 32 bits.
  const uint64_t ms = plat::MonotonicMs();
  EXPECT_LE(static_cast<uint32_t>(plat::TickCount() - static_cast<uint32_t>(ms)), 50u);
}

TEST(ClockTest, FakeClockReplacesAllReadingsAndIsRemovedAgain) {
  const int64_t real_before = plat::MonotonicNs();
  {
    plat::ScopedFakeClock fake;
    const uint32_t tick = plat::TickCount();
    const uint64_t ms = plat::MonotonicMs();
    const int64_t wall = plat::WallClockNs();
    fake.AdvanceMs(1234);
    EXPECT_EQ(plat::TickCount() - tick, 1234u);
    EXPECT_EQ(plat::MonotonicMs() - ms, 1234u);
    EXPECT_EQ(plat::WallClockNs() - wall, 1234LL * 1000000);
    fake.clock().SetWallNs(5LL * 1000000000 + 7);
    EXPECT_EQ(plat::WallClockSeconds(), 5);
  }
  EXPECT_GE(plat::MonotonicNs(), real_before);
  EXPECT_GT(plat::WallClockSeconds(), 1700000000);
}

TEST(ClockTest, TickCountDifferencesSurviveTheWrap) {
  plat::ScopedFakeClock fake;
  // Move the tick count to just below the 32-bit wrap.
  const uint32_t now = plat::TickCount();
  fake.AdvanceMs(static_cast<int64_t>(0xFFFFFFF0u - now));
  const uint32_t before = plat::TickCount();
  fake.AdvanceMs(32);
  EXPECT_LT(plat::TickCount(), before);
  EXPECT_EQ(plat::TickCount() - before, 32u);
}

TEST(IdentityTest, ThreadAndProcessIds) {
#ifdef _WIN32
  EXPECT_EQ(plat::CurrentProcessId(), static_cast<uint32_t>(GetCurrentProcessId()));
  EXPECT_EQ(plat::CurrentThreadId(), static_cast<uint32_t>(GetCurrentThreadId()));
#else
  EXPECT_EQ(plat::CurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(plat::CurrentThreadId(), static_cast<uint32_t>(getpid()));  // gtest's main thread
#endif
  uint32_t other = 0;
  std::thread t([&] { other = plat::CurrentThreadId(); });
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, plat::CurrentThreadId());
}

#ifndef _WIN32
// Windows has no fork: there a child process of this program checks the same
// (IdentityTest.ChildProcessSeesItsOwnThreadId in platform_win_test.cpp).
TEST(IdentityTest, ForkedChildSeesItsOwnThreadId) {
  const uint32_t parent = plat::CurrentThreadId();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    uint32_t ids[2] = {plat::CurrentThreadId(), static_cast<uint32_t>(getpid())};
    ssize_t n = write(pipe_fds[1], ids, sizeof ids);
    _exit(n == static_cast<ssize_t>(sizeof ids) ? 0 : 1);
  }
  uint32_t ids[2] = {0, 0};
  ASSERT_EQ(read(pipe_fds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[0], parent);
}
#endif

TEST(EventTest, ManualResetReleasesEveryWaiterUntilReset) {
  plat::Event ev(true, false);
  EXPECT_EQ(ev.Wait(0), plat::WaitResult::kTimeout);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (ev.Wait(5000) == plat::WaitResult::kSignaled) ++released;
    });
  }
  ev.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 3);
  EXPECT_EQ(ev.Wait(0), plat::WaitResult::kSignaled);  // still set
  ev.Reset();
  EXPECT_EQ(ev.Wait(10), plat::WaitResult::kTimeout);
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSet) {
  plat::Event ev(false, true);
  EXPECT_EQ(ev.Wait(0), plat::WaitResult::kSignaled);
  EXPECT_EQ(ev.Wait(0), plat::WaitResult::kTimeout);
  ev.Set();
  EXPECT_TRUE(ev.IsSignaled());
  EXPECT_EQ(ev.Wait(plat::kInfinite), plat::WaitResult::kSignaled);
  EXPECT_FALSE(ev.IsSignaled());
}

TEST(EventTest, TimedWaitLastsAboutTheTimeOutAndEndsEarlyOnSet) {
  plat::Event ev(true, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ev.Wait(50), plat::WaitResult::kTimeout);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(49));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ev.Set();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(ev.Wait(10000), plat::WaitResult::kSignaled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  setter.join();
}

TEST(SemaphoreTest, ReleasePastTheMaximumFailsAndChangesNothing) {
  plat::Semaphore sem(0, 2);
  EXPECT_TRUE(sem.Release());
  EXPECT_TRUE(sem.Release());
  EXPECT_FALSE(sem.Release());
  EXPECT_FALSE(sem.Release(0));
  EXPECT_EQ(sem.count(), 2);
  EXPECT_EQ(sem.Wait(0), plat::WaitResult::kSignaled);
  EXPECT_FALSE(sem.Release(2));
  EXPECT_TRUE(sem.Release(1));
  EXPECT_EQ(sem.Wait(0), plat::WaitResult::kSignaled);
  EXPECT_EQ(sem.Wait(0), plat::WaitResult::kSignaled);
  EXPECT_EQ(sem.Wait(0), plat::WaitResult::kTimeout);
  EXPECT_EQ(sem.Wait(30), plat::WaitResult::kTimeout);
}

TEST(SemaphoreTest, WaiterWakesOnRelease) {
  plat::Semaphore sem(0, 10);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sem.Release();
  });
  EXPECT_EQ(sem.Wait(5000), plat::WaitResult::kSignaled);
  t.join();
}

TEST(ThreadTest, TimedJoinTimesOutThenSucceeds) {
  plat::Event go(true, false);
  std::atomic<uint32_t> seen_id{0};
  std::atomic<bool> was_current{false};
  plat::Thread thread;
  ASSERT_TRUE(thread.Start([&] {
    seen_id = plat::CurrentThreadId();
    was_current = thread.IsCurrent();
    go.Wait(plat::kInfinite);
  }));
  EXPECT_TRUE(thread.started());
  EXPECT_FALSE(thread.IsCurrent());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread.Join(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  go.Set();
  EXPECT_TRUE(thread.Join(5000));
  EXPECT_EQ(thread.thread_id(), seen_id.load());
  EXPECT_TRUE(was_current);
  EXPECT_TRUE(thread.Join(0));  // joining again is harmless
}

TEST(ThreadTest, BodyIsDestroyedOnTheThreadBeforeItCountsAsFinished) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  plat::Thread thread;
  ASSERT_TRUE(thread.Start([t = std::move(token)] {}));
  ASSERT_TRUE(thread.Join(5000));
  EXPECT_TRUE(weak.expired());
}

TEST(ThreadTest, DestroyingOrDetachingAnUnfinishedThreadLetsItRunOn) {
  std::atomic<int> done{0};
  plat::Event go(true, false);
  {
    plat::Thread destroyed;
    ASSERT_TRUE(destroyed.Start([&] {
      go.Wait(plat::kInfinite);
      ++done;
    }));
    plat::Thread detached;
    ASSERT_TRUE(detached.Start([&] {
      go.Wait(plat::kInfinite);
      ++done;
    }));
    detached.Detach();
    EXPECT_TRUE(detached.Join(0));
  }
  go.Set();
  for (int i = 0; i < 500 && done < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(done, 2);
}

TEST(ThreadTest, InjectedStartFailure) {
  plat::FailNextThreadStartsForTesting(1);
  plat::Thread failed;
  EXPECT_FALSE(failed.Start([] {}));
  EXPECT_FALSE(failed.started());
  EXPECT_TRUE(failed.Join(0));
  plat::Thread ok;
  EXPECT_TRUE(ok.Start([] {}));
  EXPECT_TRUE(ok.Join(5000));
}

TEST(ModulePathTest, OwnPathIsThisProgram) {
  // The program's path, which ExecutablePathTest checks against the system's.
  const std::string exe = plat::FilePathToUtf8(plat::ExecutablePath());
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(plat::Utf16ToUtf8(plat::OwnModulePath()), exe);
  EXPECT_TRUE(plat::ModulePathOf(nullptr).empty());
}

TEST(FolderTest, ResultCodes) {
  TempDir dir;
  // A Chinese folder name on the way.
  const std::string nested = Utf8(dir.path() / kChineseName / "b" / "c");
  EXPECT_EQ(plat::CreateFolderTree(U16(nested)), 0u);
  EXPECT_TRUE(fs::is_directory(plat::FilePathFromUtf8(nested)));
  EXPECT_EQ(plat::CreateFolderTree(U16(nested)), 183u);
  EXPECT_EQ(plat::CreateFolderTree(U16(nested + "/")), 183u);
  EXPECT_EQ(plat::CreateFolderTree(U16(nested + "\\")), 183u);
  // Both separators are accepted.
  const std::string both = Utf8(dir.path() / "w") + "/x\\y";
  EXPECT_EQ(plat::CreateFolderTree(U16(both)), 0u);
  EXPECT_TRUE(fs::is_directory(dir.path() / "w" / "x" / "y"));
  // A file in the way is a failure, not "already exists" (on Windows 267, ERROR_DIRECTORY).
  std::ofstream(dir.path() / "file").put('x');
  const uint32_t on_file = plat::CreateFolderTree(U16(Utf8(dir.path() / "file")));
  const uint32_t under_file = plat::CreateFolderTree(U16(Utf8(dir.path() / "file" / "sub")));
  const uint32_t empty = plat::CreateFolderTree(u"");
  for (const uint32_t code : {on_file, under_file}) {
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, 183u);
  }
  EXPECT_NE(empty, 0u);
#ifdef _WIN32
  EXPECT_EQ(on_file, plat::kErrorDirectory);
  EXPECT_EQ(under_file, plat::kErrorDirectory);
  EXPECT_EQ(empty, plat::kErrorPathNotFound);
  // A drive root exists already and is never created.
  EXPECT_EQ(plat::CreateFolderTree(u"C:\\"), 183u);
#endif
}

// New temporary folders are fresh and empty, under the system's temporary folder, named by
// their prefix (UTF-8, a Chinese one too); on POSIX for this user alone.
TEST(FolderTest, NewTemporaryFoldersAreFreshAndEmpty) {
  const fs::path a = plat::NewTemporaryFolder("qel_tmp");
  const fs::path b = plat::NewTemporaryFolder("qel_tmp");
  const fs::path c = plat::NewTemporaryFolder(Utf8(kChineseName));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  ASSERT_FALSE(c.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_empty(a));
  EXPECT_EQ((a.parent_path() / "").lexically_normal(), (plat::TempFolder() / "").lexically_normal());
  EXPECT_EQ(a.filename().string().rfind("qel_tmp_", 0), 0u);
  EXPECT_EQ(a.filename().string().size(), std::string("qel_tmp_").size() + 6);
#ifndef _WIN32
  EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, fs::perms::owner_all);  // this user's alone
#endif
  EXPECT_EQ(Utf8(c.filename()).rfind(Utf8(kChineseName) + "_", 0), 0u);
  std::error_code ec;
  for (const fs::path& folder : {a, b, c}) fs::remove_all(folder, ec);
}

// The arguments come back as UTF-8, in order. Given an argument vector that is not the
// process's own (as here), Windows too takes argv's text as it stands; the process's own
// command line in UTF-16 is shown by the log tools' test, with Chinese file names.
TEST(ProgramArgumentsTest, ArgumentsInOrderAsUtf8) {
  char program[] = "prog";
  char chinese[] = "\xe5\xbc\xa0\xe4\xb8\x89.log";
  char empty[] = "";
  char* argv[] = {program, chinese, empty, nullptr};
  EXPECT_EQ(plat::ProgramArguments(3, argv), (std::vector<std::string>{"prog", "\xe5\xbc\xa0\xe4\xb8\x89.log", ""}));
  EXPECT_TRUE(plat::ProgramArguments(0, argv).empty());
}

// Folder, named-object and other non-file calls report Windows's numbers,
// "already exists" among them as 183 (the file calls' 80 is another table).
TEST(ErrorCodeTest, NonFileCallNumbersForErrno) {
  const struct {
    int host_errno;
    uint32_t code;
  } rows[] = {
      {0, 0},
      {ENOENT, 2},
      {ENOTDIR, 3},
      {EACCES, 5},
      {EPERM, 5},
      {EROFS, 5},
      {EBADF, 6},
      {ENOMEM, 8},
      {EEXIST, 183},
      {EINVAL, 87},
      {EPIPE, 109},
      {ECONNRESET, 109},
      {ENAMETOOLONG, 206},
      {ETIMEDOUT, 1460},
      {EWOULDBLOCK, 33},
      {ENOSPC, 0x20000000u | ENOSPC},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(plat::WindowsErrorFromErrno(r.host_errno), r.code) << "errno " << r.host_errno;
  }
  EXPECT_EQ(plat::FileCallErrorFromErrno(EEXIST), 80u);
}

TEST(DebugOutputTest, HookCapturesTextAndCanBeRemoved) {
  std::vector<std::string> seen;
  auto previous = plat::SetDebugOutputHook([&](std::string_view t) { seen.emplace_back(t); });
  plat::DebugOutput("first");
  plat::DebugOutput("\xe6\x97\xa5\xe5\xbf\x97 failed");  // 日志, as UTF-8
  plat::SetDebugOutputHook(previous);
  plat::DebugOutput("to the debugger (standard error on POSIX), not captured");
  plat::SetDebugOutputHook(nullptr);
  plat::DebugOutput("no hook at all: must not crash");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "first");
  EXPECT_EQ(seen[1], "\xe6\x97\xa5\xe5\xbf\x97 failed");
}

TEST(RandomBytesTest, FillsDifferentBytesEachTime) {
  std::vector<uint8_t> a(64, 0), b(64, 0);
  ASSERT_TRUE(plat::FillRandomBytes(a.data(), a.size()));
  ASSERT_TRUE(plat::FillRandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::vector<uint8_t>(64, 0));
  EXPECT_TRUE(plat::FillRandomBytes(nullptr, 0));
}

TEST(ProfileTest, IntegerAndStringReading) {
  TempDir dir;
  const fs::path file = dir.path() / "kemb.cfg";
  std::ofstream(file) << "\xEF\xBB\xBF; comment\n"
                         "[other]\nlevel=9\n"
                         "[ LOG ]\n"
                         "  Level = 1 \n"
                         "digits=42abc\n"
                         "neg=-7\n"
                         "none=abc\n"
                         "empty=\n"
                         "name = \"quoted text\"\n"
                         "level=5\n"
                         "[log]\nlate=3\n";
  const std::u16string path = U16(Utf8(file));
  struct Case {
    const char16_t* section;
    const char16_t* key;
    int32_t expected;
  } cases[] = {
      {u"log", u"level", 1},                                // case-insensitive names, first key wins
      {u"log", u"digits", 42},                              // leading digits
      {u"log", u"neg", -7},      {u"log", u"none", 0},      // no digits
      {u"log", u"empty", 0},     {u"log", u"missing", 77},  // default
      {u"nosuch", u"level", 77}, {u"other", u"level", 9},  {u"log", u"late", 3},  // a later section of the same name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::ReadProfileInt(c.section, c.key, 77, path), c.expected)
        << plat::Utf16ToUtf8(c.section) << "/" << plat::Utf16ToUtf8(c.key);
  }
  EXPECT_EQ(plat::ReadProfileInt(u"log", u"level", 3, U16(Utf8(dir.path() / "absent.cfg"))), 3);
  EXPECT_EQ(plat::ReadProfileString(u"log", u"name", "d", path), "quoted text");
  EXPECT_EQ(plat::ReadProfileString(u"log", u"nothere", "d", path), "d");
}

TEST(ProfileTest, ReadsAProfileInAChineseFolder) {
  TempDir dir;
  const fs::path folder = dir.path() / kChineseName;
  fs::create_directories(folder);
  const fs::path file = folder / "kemb.cfg";
  std::ofstream(file, std::ios::binary) << "[log]\r\nlevel=4\r\nname=\xe6\x97\xa5\xe5\xbf\x97\r\n";
  const std::u16string path = U16(Utf8(file));
  EXPECT_EQ(plat::ReadProfileInt(u"log", u"level", 77, path), 4);
  EXPECT_EQ(plat::ReadProfileString(u"log", u"name", "d", path), "\xe6\x97\xa5\xe5\xbf\x97");
  EXPECT_EQ(plat::ReadProfileInt(u"log", u"level", 77, U16(Utf8(folder / "absent.cfg"))), 77);
}

#ifdef _WIN32
// Windows paths are native there: the mapping is the identity, and a name reaches the system
// as UTF-16.
TEST(WindowsPathTest, Mapping) {
  EXPECT_EQ(plat::MapWindowsPath(u"C:\\lmdebug.txt"), u"C:\\lmdebug.txt");
  EXPECT_EQ(plat::MapWindowsPath(u".\\kemb.cfg"), u".\\kemb.cfg");
  EXPECT_EQ(plat::NativePath(u"C:\\qel_\u5f20\u4e09\\a.txt"), "C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89\\a.txt");
  EXPECT_EQ(plat::NativeFilePath(u"C:\\qel_\u5f20\u4e09\\a.txt").wstring(), L"C:\\qel_\u5f20\u4e09\\a.txt");
  EXPECT_EQ(plat::NativeFilePath(u"d:/x\\y").wstring(), L"d:/x\\y");
  EXPECT_EQ(plat::NativeFilePath(std::string_view("C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89")).wstring(),
            L"C:\\qel_\u5f20\u4e09");
}

TEST(WindowsPathTest, FilePathsFromUtf8NamesGoThroughUtf16) {
  // From UTF-8 through UTF-16, never through the ANSI code page; and back.
  const std::filesystem::path chinese = plat::FilePathFromUtf8("C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89\\a.txt");
  EXPECT_EQ(chinese.wstring(), L"C:\\qel_\u5f20\u4e09\\a.txt");
  EXPECT_EQ(plat::FilePathToUtf8(chinese), "C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89\\a.txt");
  EXPECT_EQ(plat::FilePathToUtf8(plat::FilePathFromUtf8("C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89") / "b"),
            "C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89\\b");
}
#else
TEST(WindowsPathTest, Mapping) {
  setenv("QEL_DRIVE_ROOT", "/srv/drive/", 1);
  struct Case {
    const char16_t* in;
    const char* out;
  } cases[] = {
      {u".\\kemb.cfg", "./kemb.cfg"},          {u"C:\\lmdebug.txt", "/srv/drive/lmdebug.txt"},
      {u"d:/x\\y", "/srv/drive/x/y"},          {u"dir\\cache_data_1.dat", "dir/cache_data_1.dat"},
      {u"/already/native", "/already/native"}, {u"C:", "C:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::NativePath(c.in), c.out);
    EXPECT_EQ(plat::NativeFilePath(c.in).native(), c.out);  // the same UTF-8 name to open
  }
  unsetenv("QEL_DRIVE_ROOT");
  EXPECT_EQ(plat::NativePath(u"C:\\a"), "/a");
}

TEST(WindowsPathTest, FilePathsFromUtf8NamesKeepTheBytes) {
  // No mapping here: the name is this machine's already, and its bytes stand.
  for (const char* name : {"/tmp/qel_\xe5\xbc\xa0\xe4\xb8\x89/a.txt", "rel/a b.log", "C:\\x", ""}) {
    const std::filesystem::path path = plat::FilePathFromUtf8(name);
    EXPECT_EQ(path.native(), name);
    EXPECT_EQ(plat::FilePathToUtf8(path), name);
  }
  EXPECT_EQ(plat::FilePathToUtf8(plat::FilePathFromUtf8("/tmp/qel_\xe5\xbc\xa0\xe4\xb8\x89") / "b"),
            "/tmp/qel_\xe5\xbc\xa0\xe4\xb8\x89/b");
}
#endif

TEST(TextEncodingTest, RoundTripAndInvalidInput) {
  const std::u16string wide = u"a\u00e9\u4e2d\U0001F600";
  const std::string utf8 = plat::Utf16ToUtf8(wide);
  EXPECT_EQ(utf8, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(plat::Utf8ToUtf16(utf8), wide);
  EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(plat::Utf8ToUtf16("\xFF"
                              "a"),
            u"\uFFFDa");
  EXPECT_EQ(plat::Utf8ToUtf16("\xE4\xB8"), u"\uFFFD");  // truncated sequence
}

// The GBK converters are kept between calls and shared: calls from many threads at once all
// convert correctly, whether they get the kept converter or one of their own.
TEST(ConsoleTextTest, ConversionsFromManyThreadsAtOnceAreAllRight) {
  const std::string gbk = "\xB5\xC8\xBC\xB6 42";  // "等级 42"
  const std::string utf8 = "\xE7\xAD\x89\xE7\xBA\xA7 42";
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        if (plat::GbkToUtf8(gbk) != utf8) ++wrong;
        if (plat::GbkToUtf8("\xB5") != "\xEF\xBF\xBD") ++wrong;  // a cut character
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(FileLockTest, LockedFileIsSeenAsLockedUntilUnlocked) {
  TempDir dir;
  const std::string file = Utf8(dir.path() / kChineseName);
  std::ofstream(plat::FilePathFromUtf8(file)).put('x');
  EXPECT_FALSE(plat::IsFileLocked(file));
  {
    plat::FileLock lock;
    ASSERT_TRUE(lock.TryLock(file));
    EXPECT_TRUE(plat::IsFileLocked(file));
    plat::FileLock second;
    EXPECT_FALSE(second.TryLock(file));
    plat::FileLock moved = std::move(lock);
    EXPECT_TRUE(moved.locked());
    EXPECT_TRUE(plat::IsFileLocked(file));
  }
  EXPECT_FALSE(plat::IsFileLocked(file));
  EXPECT_FALSE(plat::IsFileLocked(Utf8(dir.path() / "absent")));
  plat::FileLock none;
  EXPECT_FALSE(none.TryLock(Utf8(dir.path() / "absent")));
}

#ifndef _WIN32
// On Windows a file held open cannot be replaced at once: the cases of replace_file_win_test.cpp
// say what the replace does there.
TEST(ReplaceFileTest, ReplacesOrFailsKeepingTheOldFileAndRemovingTheNewOne) {
  TempDir dir;
  dir.Write("plan.yaml", "old\n");
  // An open reader does not hold a rename back here; it keeps reading the old file.
  std::ifstream reader(dir.path() / "plan.yaml", std::ios::binary);
  dir.Write("plan.yaml.tmp", "new\n");
  EXPECT_EQ(plat::ReplaceFileWith(dir.path() / "plan.yaml.tmp", dir.path() / "plan.yaml", 500), 0u);
  EXPECT_EQ(dir.Read("plan.yaml"), "new\n");
  EXPECT_FALSE(fs::exists(dir.path() / "plan.yaml.tmp"));
  std::string held;
  std::getline(reader, held);
  EXPECT_EQ(held, "old");

  // A place that cannot be replaced (a folder with files) fails at once with its code; the
  // new file is removed and what was there stays.
  fs::create_directories(dir.path() / "taken");
  dir.Write("taken/inside", "kept\n");
  dir.Write("plan.yaml.tmp", "new\n");
  const auto start = std::chrono::steady_clock::now();
  const uint32_t error = plat::ReplaceFileWith(dir.path() / "plan.yaml.tmp", dir.path() / "taken", 500);
  EXPECT_NE(error, 0u);
  EXPECT_EQ(plat::LastFileError(), error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_FALSE(fs::exists(dir.path() / "plan.yaml.tmp"));
  EXPECT_EQ(dir.Read("taken/inside"), "kept\n");
}
#endif

// Per-thread values: each thread sees its own; one is destroyed when its thread ends, and those
// still held (by running threads and by this one) when the slot goes, each exactly once.
std::atomic<int> g_slot_values_destroyed{0};

void DestroySlotValue(void* value) {
  delete static_cast<int*>(value);
  g_slot_values_destroyed.fetch_add(1);
}

TEST(ThreadSlotTest, ValuesGoWithTheirThreadOrWithTheSlot) {
  g_slot_values_destroyed = 0;
  plat::Event set_value(true, false), slot_gone(true, false);
  std::thread running;
  {
    plat::ThreadSlot slot(&DestroySlotValue);
    EXPECT_EQ(slot.Get(), nullptr);
    ASSERT_TRUE(slot.Set(new int(1)));
    int* second = new int(2);
    EXPECT_FALSE(slot.Set(second));  // the thread's value stays the first
    delete second;
    EXPECT_EQ(*static_cast<int*>(slot.Get()), 1);

    std::thread ended([&] {
      EXPECT_EQ(slot.Get(), nullptr);
      EXPECT_TRUE(slot.Set(new int(3)));
      EXPECT_EQ(*static_cast<int*>(slot.Get()), 3);
    });
    ended.join();
    EXPECT_EQ(g_slot_values_destroyed.load(), 1);  // with its thread
    EXPECT_EQ(*static_cast<int*>(slot.Get()), 1);

    running = std::thread([&] {
      EXPECT_TRUE(slot.Set(new int(4)));
      set_value.Set();
      slot_gone.Wait(plat::kInfinite);
    });
    set_value.Wait(plat::kInfinite);
  }
  EXPECT_EQ(g_slot_values_destroyed.load(), 3);  // this thread's and the running one's
  slot_gone.Set();
  running.join();
  EXPECT_EQ(g_slot_values_destroyed.load(), 3);
}

TEST(ThreadSlotTest, ThreadObjectsAreMadeOncePerThread) {
  plat::ThreadObjects<std::string> objects;
  std::string* mine = objects.Get();
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->empty());
  mine->assign("kept");
  EXPECT_EQ(objects.Get(), mine);
  std::string* other = nullptr;
  std::thread([&] { other = objects.Get(); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine);
  EXPECT_EQ(*objects.Get(), "kept");
}

}  // namespace
