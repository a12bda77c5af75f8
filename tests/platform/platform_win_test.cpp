// The Windows implementations of the platform services (codes/platform/win),
// run under Windows or wine. Links GoogleTest without gtest_main: the program
// is also the child process that the process-walk cases look for.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console_text.h"
#include "platform/debug_output.h"
#include "platform/error_code.h"
#include "platform/event.h"
#include "platform/folder.h"
#include "platform/machine_guid_sources.h"
#include "platform/module_path.h"
#include "platform/named_mapping.h"
#include "platform/pal_support.h"
#include "platform/profile.h"
#include "platform/network_adapters.h"
#include "platform/process_info.h"
#include "platform/process_snapshot.h"
#include "platform/random_bytes.h"
#include "platform/semaphore.h"
#include "platform/text_encoding.h"
#include "platform/text_encoding_gbk.h"
#include "platform/thread.h"
#include "platform/windows_path.h"
#include "platform/win/user_identity.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSleepChildFlag[] = "--sleep-child";
// The child starts a sleeping child of its own, ends, and returns that one's id.
constexpr char kOrphanSleeperFlag[] = "--orphan-sleeper";

std::u16string U16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring ExecutablePath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// A folder of its own under the temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::wstring& tag = L"plat_win_test") {
    path_ = fs::temp_directory_path() /
            (tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(ClockWinTest, SystemClocksMoveOnAndMatchTheSystemTime) {
  const int64_t mono_before = plat::MonotonicNs();
  Sleep(20);
  const int64_t mono_after = plat::MonotonicNs();
  EXPECT_GE(mono_after - mono_before, 15LL * 1000000);
  EXPECT_LT(mono_after - mono_before, 2000LL * 1000000);
  EXPECT_NEAR(static_cast<double>(plat::WallClockSeconds()), static_cast<double>(std::time(nullptr)), 2.0);
  // Nanoseconds since 1970, not 100-ns intervals since 1601.
  EXPECT_NEAR(static_cast<double>(plat::WallClockNs() / 1000000000), static_cast<double>(std::time(nullptr)), 2.0);
  // The tick count is the monotonic clock's milliseconds cut to 32 bits.
  const uint64_t ms = plat::MonotonicMs();
  EXPECT_LE(static_cast<uint32_t>(plat::TickCount() - static_cast<uint32_t>(ms)), 50u);
}

TEST(ClockWinTest, FakeClockReplacesAllReadingsAndIsRemovedAgain) {
  const int64_t real_before = plat::MonotonicNs();
  {
    plat::ScopedFakeClock fake;
    const uint32_t tick = plat::TickCount();
    const int64_t wall = plat::WallClockNs();
    fake.AdvanceMs(1234);
    EXPECT_EQ(plat::TickCount() - tick, 1234u);
    EXPECT_EQ(plat::WallClockNs() - wall, 1234LL * 1000000);
    fake.clock().SetWallNs(5LL * 1000000000 + 7);
    EXPECT_EQ(plat::WallClockSeconds(), 5);
  }
  EXPECT_GE(plat::MonotonicNs(), real_before);
  EXPECT_GT(plat::WallClockSeconds(), 1700000000);
}

TEST(CalendarWinTest, UtcAndLocalAgreeWithTheSystem) {
  const struct {
    int64_t seconds;
    int32_t year, month, day, hour, minute, second, weekday, year_day;
  } cases[] = {
      {0, 70, 0, 1, 0, 0, 0, 4, 0},                     // a Thursday
      {951782400, 100, 1, 29, 0, 0, 0, 2, 59},          // 2000-02-29, a leap day
      {4102444799LL, 199, 11, 31, 23, 59, 59, 4, 364},  // 2099-12-31 23:59:59, past 2038
  };
  for (const auto& c : cases) {
    plat::CalendarTime t{};
    ASSERT_TRUE(plat::UtcCalendar(c.seconds, &t)) << c.seconds;
    EXPECT_EQ(t.year, c.year) << c.seconds;
    EXPECT_EQ(t.month, c.month) << c.seconds;
    EXPECT_EQ(t.day, c.day) << c.seconds;
    EXPECT_EQ(t.hour, c.hour) << c.seconds;
    EXPECT_EQ(t.minute, c.minute) << c.seconds;
    EXPECT_EQ(t.second, c.second) << c.seconds;
    EXPECT_EQ(t.weekday, c.weekday) << c.seconds;
    EXPECT_EQ(t.year_day, c.year_day) << c.seconds;
  }
  // Local time as the system's own conversion gives it.
  const int64_t now = plat::WallClockSeconds();
  plat::CalendarTime local{};
  ASSERT_TRUE(plat::LocalCalendar(now, &local));
  const uint64_t intervals = (static_cast<uint64_t>(now) * 10000000ULL) + 116444736000000000ULL;
  FILETIME utc{static_cast<DWORD>(intervals), static_cast<DWORD>(intervals >> 32)};
  FILETIME local_file{};
  SYSTEMTIME system{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local_file));
  ASSERT_TRUE(FileTimeToSystemTime(&local_file, &system));
  EXPECT_EQ(local.year + 1900, system.wYear);
  EXPECT_EQ(local.month + 1, system.wMonth);
  EXPECT_EQ(local.day, system.wDay);
  EXPECT_EQ(local.hour, system.wHour);
  EXPECT_EQ(local.minute, system.wMinute);
  plat::CalendarTime unused{};
  EXPECT_FALSE(plat::UtcCalendar(0, nullptr));
  // A time before 1970 converts, as on POSIX: one second before the epoch.
  ASSERT_TRUE(plat::UtcCalendar(-1, &unused));
  EXPECT_EQ(unused.year, 69);
  EXPECT_EQ(unused.month, 11);
  EXPECT_EQ(unused.day, 31);
  EXPECT_EQ(unused.hour, 23);
  EXPECT_EQ(unused.second, 59);
}

TEST(IdentityWinTest, ThreadAndProcessIds) {
  EXPECT_EQ(plat::CurrentProcessId(), static_cast<uint32_t>(GetCurrentProcessId()));
  EXPECT_EQ(plat::CurrentThreadId(), static_cast<uint32_t>(GetCurrentThreadId()));
  uint32_t other = 0;
  std::thread t([&] { other = plat::CurrentThreadId(); });
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, plat::CurrentThreadId());
}

TEST(EventWinTest, ManualAndAutoReset) {
  plat::Event manual(true, false);
  EXPECT_EQ(manual.Wait(0), plat::WaitResult::kTimeout);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (manual.Wait(5000) == plat::WaitResult::kSignaled) ++released;
    });
  }
  manual.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 3);
  EXPECT_EQ(manual.Wait(0), plat::WaitResult::kSignaled);
  manual.Reset();
  EXPECT_EQ(manual.Wait(10), plat::WaitResult::kTimeout);

  plat::Event automatic(false, true);
  EXPECT_EQ(automatic.Wait(0), plat::WaitResult::kSignaled);
  EXPECT_EQ(automatic.Wait(0), plat::WaitResult::kTimeout);
  automatic.Set();
  EXPECT_EQ(automatic.Wait(plat::kInfinite), plat::WaitResult::kSignaled);
  EXPECT_FALSE(automatic.IsSignaled());
}

TEST(EventWinTest, TimedWaitLastsAboutTheTimeOutAndEndsEarlyOnSet) {
  plat::Event ev(false, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ev.Wait(50), plat::WaitResult::kTimeout);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(49));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  std::thread setter([&] {
    Sleep(20);
    ev.Set();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(ev.Wait(10000), plat::WaitResult::kSignaled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  setter.join();
}

TEST(SemaphoreWinTest, ReleasePastTheMaximumFailsAndChangesNothing) {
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
  EXPECT_EQ(sem.Wait(30), plat::WaitResult::kTimeout);
}

TEST(SemaphoreWinTest, WaiterWakesOnRelease) {
  plat::Semaphore sem(0, 10);
  std::thread t([&] {
    Sleep(20);
    sem.Release();
  });
  EXPECT_EQ(sem.Wait(5000), plat::WaitResult::kSignaled);
  t.join();
}

TEST(ThreadWinTest, TimedJoinTimesOutThenSucceeds) {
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

TEST(ThreadWinTest, BodyIsDestroyedOnTheThreadBeforeItCountsAsFinished) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  plat::Thread thread;
  ASSERT_TRUE(thread.Start([t = std::move(token)] {}));
  ASSERT_TRUE(thread.Join(5000));
  EXPECT_TRUE(weak.expired());
}

TEST(ThreadWinTest, DestroyingOrDetachingAnUnfinishedThreadLetsItRunOn) {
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
  for (int i = 0; i < 500 && done < 2; ++i) Sleep(2);
  EXPECT_EQ(done, 2);
}

TEST(ThreadWinTest, InjectedStartFailure) {
  plat::FailNextThreadStartsForTesting(1);
  plat::Thread failed;
  EXPECT_FALSE(failed.Start([] {}));
  EXPECT_FALSE(failed.started());
  EXPECT_TRUE(failed.Join(0));
  plat::Thread ok;
  EXPECT_TRUE(ok.Start([] {}));
  EXPECT_TRUE(ok.Join(5000));
}

TEST(ModulePathWinTest, OwnPathIsThisProgramAndSystemModulesAreFound) {
  EXPECT_EQ(W(plat::OwnModulePath()), ExecutablePath());
  EXPECT_EQ(plat::ExecutablePath().wstring(), ExecutablePath());  // the test is the executable
  EXPECT_TRUE(plat::ModulePathOf(nullptr).empty());
  const void* in_kernel32 = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Sleep"));
  const std::wstring kernel = W(plat::ModulePathOf(in_kernel32));
  ASSERT_GE(kernel.size(), 12u);
  EXPECT_EQ(_wcsicmp(kernel.substr(kernel.size() - 12).c_str(), L"kernel32.dll"), 0) << plat::Utf16ToUtf8(U16(kernel));
}

TEST(FolderWinTest, ResultCodes) {
  TempDir dir;
  // A Chinese folder name, as players' profile folders often have, and a
  // native drive path.
  const fs::path nested = dir.path() / L"\u5f20\u4e09" / L"b" / L"c";
  EXPECT_EQ(plat::CreateFolderTree(U16(nested.wstring())), 0u);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(plat::CreateFolderTree(U16(nested.wstring())), 183u);
  EXPECT_EQ(plat::CreateFolderTree(U16(nested.wstring() + L"\\")), 183u);
  // Both separators are accepted.
  EXPECT_EQ(plat::CreateFolderTree(U16((dir.path() / L"w").wstring() + L"/x\\y")), 0u);
  EXPECT_TRUE(fs::is_directory(dir.path() / L"w" / L"x" / L"y"));
  // A file in the way is 267, not "already exists".
  HANDLE file = CreateFileW((dir.path() / L"file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(plat::CreateFolderTree(U16((dir.path() / L"file").wstring())), plat::kErrorDirectory);
  EXPECT_EQ(plat::CreateFolderTree(U16((dir.path() / L"file" / L"sub").wstring())), plat::kErrorDirectory);
  EXPECT_EQ(plat::CreateFolderTree(u""), plat::kErrorPathNotFound);
  // A drive root exists already and is never created.
  EXPECT_EQ(plat::CreateFolderTree(u"C:\\"), 183u);
}

TEST(FolderWinTest, TempFolderIsTheSystemsTemporaryFolder) {
  wchar_t expected[MAX_PATH + 2] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 2, expected), 0u);
  const fs::path folder = plat::TempFolder();
  EXPECT_TRUE(fs::is_directory(folder)) << folder.string();
  auto trimmed = [](std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
  };
  EXPECT_EQ(_wcsicmp(trimmed(folder.wstring()).c_str(), trimmed(expected).c_str()), 0) << folder.string();
}

TEST(WindowsPathWinTest, PathsAreNativeAsTheyStand) {
  EXPECT_EQ(plat::MapWindowsPath(u"C:\\lmdebug.txt"), u"C:\\lmdebug.txt");
  EXPECT_EQ(plat::MapWindowsPath(u".\\kemb.cfg"), u".\\kemb.cfg");
  EXPECT_EQ(plat::NativePath(u"C:\\qel_\u5f20\u4e09\\a.txt"), "C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89\\a.txt");
  EXPECT_EQ(plat::NativeFilePath(u"C:\\qel_\u5f20\u4e09\\a.txt").wstring(), L"C:\\qel_\u5f20\u4e09\\a.txt");
  EXPECT_EQ(plat::NativeFilePath(u"d:/x\\y").wstring(), L"d:/x\\y");
  // From UTF-8 through UTF-16, never through the ANSI code page; and back.
  const std::filesystem::path chinese = plat::FilePathFromUtf8("C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89\\a.txt");
  EXPECT_EQ(chinese.wstring(), L"C:\\qel_\u5f20\u4e09\\a.txt");
  EXPECT_EQ(plat::FilePathToUtf8(chinese), "C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89\\a.txt");
  EXPECT_EQ(plat::NativeFilePath(std::string_view("C:\\qel_\xe5\xbc\xa0\xe4\xb8\x89")).wstring(),
            L"C:\\qel_\u5f20\u4e09");
}

TEST(ProfileWinTest, ReadsAProfileInAChineseFolder) {
  TempDir dir;
  const fs::path folder = dir.path() / L"qel_\u5f20\u4e09";  // 张三
  fs::create_directories(folder);
  const fs::path file = folder / L"kemb.cfg";
  HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  const char text[] = "[log]\r\nlevel=4\r\nname=\xe6\x97\xa5\xe5\xbf\x97\r\n";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(out, text, sizeof text - 1, &written, nullptr));
  CloseHandle(out);
  const std::u16string path = U16(file.wstring());
  EXPECT_EQ(plat::ReadProfileInt(u"log", u"level", 77, path), 4);
  EXPECT_EQ(plat::ReadProfileString(u"log", u"name", "d", path), "\xe6\x97\xa5\xe5\xbf\x97");
  EXPECT_EQ(plat::ReadProfileInt(u"log", u"level", 77, U16((folder / L"absent.cfg").wstring())), 77);
}

TEST(RandomBytesWinTest, FillsDifferentBytesEachTime) {
  std::vector<uint8_t> a(64, 0), b(64, 0);
  ASSERT_TRUE(plat::FillRandomBytes(a.data(), a.size()));
  ASSERT_TRUE(plat::FillRandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::vector<uint8_t>(64, 0));
  EXPECT_TRUE(plat::FillRandomBytes(nullptr, 0));
}

TEST(DebugOutputWinTest, HookCapturesTextAndCanBeRemoved) {
  std::vector<std::string> seen;
  plat::SetDebugOutputHook([&](std::string_view text) { seen.emplace_back(text); });
  plat::DebugOutput("\xe6\x97\xa5\xe5\xbf\x97 failed");
  plat::SetDebugOutputHook(nullptr);
  plat::DebugOutput("to the debugger");  // must not reach the hook, nor crash
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "\xe6\x97\xa5\xe5\xbf\x97 failed");
}

TEST(GbkWinTest, RoundTripAndStrictFailures) {
  const std::u16string text = u"\u6536\u5230\u7b49\u7ea7\u53d8\u5316\u901a\u77e5";  // 收到等级变化通知
  const std::string gbk = "\xca\xd5\xb5\xbd\xb5\xc8\xbc\xb6\xb1\xe4\xbb\xaf\xcd\xa8\xd6\xaa";
  std::string bytes;
  ASSERT_TRUE(plat::Utf16ToGbk(text, &bytes));
  EXPECT_EQ(bytes, gbk);
  std::u16string back;
  ASSERT_TRUE(plat::GbkToUtf16(bytes, &back));
  EXPECT_EQ(back, text);
  ASSERT_TRUE(plat::GbkToUtf16("ok \x80", &back));  // 0x80 is the euro sign
  EXPECT_EQ(back, u"ok \u20ac");

  const struct {
    const char* what;
    std::string gbk;
  } bad_gbk[] = {
      {"cut-off lead byte", "ab\xca"},
      {"lead byte 0xFF", "\xff"},
      {"bad trail byte", "\xca\x20"},
  };
  for (const auto& c : bad_gbk) {
    back = u"stale";
    EXPECT_FALSE(plat::GbkToUtf16(c.gbk, &back)) << c.what;
    EXPECT_TRUE(back.empty()) << c.what;
  }
  const struct {
    const char* what;
    std::u16string text;
  } bad_text[] = {
      {"no GBK form, best fit would give 'a'", u"\u00e4"},
      {"lone high surrogate", std::u16string(1, static_cast<char16_t>(0xD800))},
      {"character beyond the basic plane", u"\U0001F600"},
  };
  for (const auto& c : bad_text) {
    bytes = "stale";
    EXPECT_FALSE(plat::Utf16ToGbk(c.text, &bytes)) << c.what;
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

TEST(ConsoleTextWinTest, GbkToUtf8ReplacesBadBytesOneEach) {
  EXPECT_EQ(plat::GbkToUtf8("\xca\xd5\xb5\xbd"), "\xe6\x94\xb6\xe5\x88\xb0");
  EXPECT_EQ(plat::GbkToUtf8("a\xff"
                            "b\xca\xd5"),
            "a\xef\xbf\xbd"
            "b\xe6\x94\xb6");
  EXPECT_EQ(plat::GbkToUtf8("\xca"), "\xef\xbf\xbd");
}

TEST(ConsoleTextWinTest, LineGoesOutInGbkWithOneMarkPerCharacterWithoutAForm) {
  TempDir dir;
  const fs::path file = dir.path() / L"console.txt";
  std::fflush(stdout);
  const int saved = _dup(1);
  ASSERT_GE(saved, 0);
  const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_dup2(fd, 1), 0);
  _close(fd);
  plat::WriteConsoleLineGbk("\xe6\x94\xb6\xe5\x88\xb0 \xc3\xa4 \xf0\x9f\x98\x80!");  // 收到 ä 😀!
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  std::string written;
  {
    FILE* in = _wfopen(file.c_str(), L"rb");
    ASSERT_NE(in, nullptr);
    char buffer[256];
    written.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
    std::fclose(in);
  }
  if (written.size() >= 2 && written[written.size() - 2] == '\r') written.erase(written.size() - 2, 1);
  EXPECT_EQ(written, "\xca\xd5\xb5\xbd ? ?!\n");
}

// The named-mapping cases: a name of this process only.
std::string UniqueName(const char* what) {
  return std::string("qel_test_") + what + "_" + std::to_string(GetCurrentProcessId());
}

TEST(NamedMappingWinTest, CreateOpenByNameAndGoneWithTheLastHandle) {
  const std::string name = UniqueName("basic");
  plat::NamedMapping creator;
  ASSERT_EQ(creator.CreateOrOpen(name, 2048), 0u);
  EXPECT_TRUE(creator.created());
  EXPECT_EQ(creator.size(), 2048u);
  EXPECT_EQ(creator.name(), name);
  EXPECT_EQ(static_cast<const char*>(creator.view())[2047], 0);  // zero-filled
  std::memcpy(static_cast<char*>(creator.view()) + 20, "user-42", 8);
  {
    // The system's own call, as another module of the process would open it.
    const std::wstring wide(name.begin(), name.end());
    HANDLE raw = OpenFileMappingW(FILE_MAP_READ, FALSE, wide.c_str());
    ASSERT_NE(raw, nullptr);
    void* view = MapViewOfFile(raw, FILE_MAP_READ, 0, 0, 64);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(static_cast<const char*>(view) + 20, "user-42");
    UnmapViewOfFile(view);
    CloseHandle(raw);
  }
  {
    plat::NamedMapping reader;
    ASSERT_EQ(reader.OpenExisting(name, 152), 0u);
    EXPECT_FALSE(reader.created());
    EXPECT_STREQ(static_cast<const char*>(reader.view()) + 20, "user-42");
    std::memcpy(static_cast<char*>(reader.view()) + 40, "back", 5);
    EXPECT_STREQ(static_cast<const char*>(creator.view()) + 40, "back");
    plat::NamedMapping second;
    ASSERT_EQ(second.CreateOrOpen(name, 2048), 0u);  // opens the existing one
    EXPECT_FALSE(second.created());
    EXPECT_STREQ(static_cast<const char*>(second.view()) + 20, "user-42");
    plat::NamedMapping too_big;
    EXPECT_EQ(too_big.OpenExisting(name, 8192), plat::kErrorInvalidParameter);
    plat::NamedMapping no_growth;
    EXPECT_EQ(no_growth.CreateOrOpen(name, 8192), plat::kErrorInvalidParameter);
  }
  plat::NamedMapping whole;
  ASSERT_EQ(whole.OpenExisting(name), 0u);
  // The whole section as the system sizes it: wine rounds it up to a page.
  EXPECT_GE(whole.size(), 2048u);
  EXPECT_LE(whole.size(), 4096u);
  whole.Close();
  creator.Close();
  plat::NamedMapping gone;
  EXPECT_EQ(gone.OpenExisting(name), plat::kErrorFileNotFound);
  EXPECT_FALSE(gone.is_open());
}

TEST(NamedMappingWinTest, RefusesBadArgumentsAndMoveKeepsTheSection) {
  plat::NamedMapping m;
  EXPECT_EQ(m.CreateOrOpen("", 16), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.CreateOrOpen("a/b", 16), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.CreateOrOpen(UniqueName("zero"), 0), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.OpenExisting(UniqueName("missing")), plat::kErrorFileNotFound);

  const std::string name = UniqueName("move");
  plat::NamedMapping a;
  ASSERT_EQ(a.CreateOrOpen(name, 64), 0u);
  plat::NamedMapping b = std::move(a);
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(b.created());
  a.Close();  // must not close what b holds
  plat::NamedMapping probe;
  EXPECT_EQ(probe.OpenExisting(name), 0u);
  probe.Close();
  plat::NamedMapping c;
  c = std::move(b);
  b.Close();
  EXPECT_EQ(probe.OpenExisting(name), 0u);
  probe.Close();
  c.Close();
  EXPECT_EQ(probe.OpenExisting(name), plat::kErrorFileNotFound);
}

TEST(NamedMappingWinTest, DaclGrantsTheCurrentUserOnly) {
  const std::string name = UniqueName("dacl");
  plat::NamedMapping m;
  ASSERT_EQ(m.CreateOrOpen(name, 64), 0u);
  const std::wstring wide(name.begin(), name.end());
  HANDLE raw = OpenFileMappingW(READ_CONTROL, FALSE, wide.c_str());
  ASSERT_NE(raw, nullptr);
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(raw, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(raw);
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  auto* ace_sid = reinterpret_cast<PSID>(&allowed->SidStart);
  const auto* bytes = static_cast<const uint8_t*>(ace_sid);
  EXPECT_TRUE(
      plat::win::SameSid(std::vector<uint8_t>(bytes, bytes + GetLengthSid(ace_sid)), plat::win::CurrentUserSid()));
  LocalFree(descriptor);
}

// A section that does not let this user in (its DACL names the local system
// account only) is refused, not taken over.
TEST(NamedMappingWinTest, RefusesASectionThatDoesNotLetThisUserIn) {
  const std::string name = UniqueName("foreign");
  const std::wstring wide(name.begin(), name.end());
  std::vector<uint8_t> system_sid(SECURITY_MAX_SID_SIZE);
  DWORD sid_size = static_cast<DWORD>(system_sid.size());
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid.data(), &sid_size));
  std::vector<uint8_t> acl_bytes(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid_size);
  auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
  ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, SECTION_ALL_ACCESS, system_sid.data()));
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE foreign = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 64, wide.c_str());
  ASSERT_NE(foreign, nullptr);

  plat::NamedMapping m;
  const uint32_t opened = m.OpenExisting(name);
  const uint32_t created = m.CreateOrOpen(name, 64);
  CloseHandle(foreign);
  EXPECT_EQ(opened, plat::kErrorAccessDenied);
  EXPECT_EQ(created, plat::kErrorAccessDenied);
}

// A section that lets everyone in but belongs to another owner could have
// been planted: it is refused too. Needs a system that lets this process set
// another owner; skipped elsewhere.
TEST(NamedMappingWinTest, RefusesASectionOfAnotherOwner) {
  const std::string name = UniqueName("planted");
  const std::wstring wide(name.begin(), name.end());
  std::vector<uint8_t> system_sid(SECURITY_MAX_SID_SIZE);
  DWORD sid_size = static_cast<DWORD>(system_sid.size());
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid.data(), &sid_size));
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));  // a null DACL: everyone
  ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, system_sid.data(), FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  HANDLE planted = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 64, wide.c_str());
  if (planted == nullptr) GTEST_SKIP() << "this process may not set another owner (" << GetLastError() << ")";
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR actual = nullptr;
  const bool owner_set = GetSecurityInfo(planted, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                         nullptr, nullptr, &actual) == ERROR_SUCCESS &&
                         owner != nullptr && EqualSid(owner, system_sid.data());
  LocalFree(actual);
  if (!owner_set) {
    CloseHandle(planted);
    GTEST_SKIP() << "the system kept this user as the owner";
  }
  plat::NamedMapping m;
  const uint32_t opened = m.OpenExisting(name);
  const uint32_t created = m.CreateOrOpen(name, 64);
  CloseHandle(planted);
  EXPECT_EQ(opened, plat::kErrorAccessDenied);
  EXPECT_EQ(created, plat::kErrorAccessDenied);
}

// The process walk: a copy of this program under a name of its own, started
// as a sleeping child.
class ChildProcess {
 public:
  explicit ChildProcess(const fs::path& exe, const char* flag = kSleepChildFlag) : exe_(exe) {
    std::wstring command = L"\"" + exe.wstring() + L"\" " + std::wstring(flag, flag + std::strlen(flag));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info_) != FALSE;
  }
  ~ChildProcess() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }
  uint32_t pid() const { return info_.dwProcessId; }
  // Waits for the child to end; its exit code, or 0 after 10 s.
  uint32_t ExitCode() const {
    DWORD code = 0;
    if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0 || !GetExitCodeProcess(info_.hProcess, &code)) {
      return 0;
    }
    return code;
  }

 private:
  fs::path exe_;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

TEST(ProcessSnapshotWinTest, FindsAChildByNameAndItsFullPath) {
  TempDir dir(L"plat_win_snap");
  const std::wstring exe_name = L"qel_snap_child_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  const fs::path copy = dir.path() / exe_name;
  ASSERT_TRUE(CopyFileW(ExecutablePath().c_str(), copy.c_str(), TRUE));
  const std::string name_utf8 = plat::Utf16ToUtf8(U16(exe_name));
  EXPECT_FALSE(plat::FindNearestProcessExecutable(name_utf8).has_value());
  {
    ChildProcess child(copy);
    ASSERT_TRUE(child.started());
    const std::string expected = plat::Utf16ToUtf8(U16(copy.wstring()));
    std::optional<std::string> found;
    for (int i = 0; i < 100 && !found; ++i) {  // the child's image is known once it runs
      found = plat::FindNearestProcessExecutable(name_utf8);
      if (!found) Sleep(20);
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(_stricmp(found->c_str(), expected.c_str()), 0) << *found << " vs " << expected;
    EXPECT_EQ(plat::ParentFolderOf(*found).size(), found->size() - name_utf8.size() - 1);
    // A path longer than the limit counts as unreadable.
    EXPECT_FALSE(plat::FindNearestProcessExecutable(name_utf8, found->size() - 1).has_value());
    // The name is compared case-sensitively, as on POSIX.
    std::string upper = name_utf8;
    upper[0] = 'Q';
    EXPECT_FALSE(plat::FindNearestProcessExecutable(upper).has_value());
  }
  for (int i = 0; i < 100 && plat::FindNearestProcessExecutable(name_utf8); ++i) Sleep(20);
  EXPECT_FALSE(plat::FindNearestProcessExecutable(name_utf8).has_value());
}

TEST(ProcessSnapshotWinTest, NearestPrefersADescendantOverAnyOther) {
  TempDir dir(L"plat_win_near");
  const std::wstring exe_name = L"qel_near_child_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  const std::string name_utf8 = plat::Utf16ToUtf8(U16(exe_name));
  // Two copies, so the two processes' paths tell them apart.
  const fs::path other_copy = dir.path() / L"other" / exe_name;
  const fs::path child_copy = dir.path() / L"child" / exe_name;
  fs::create_directories(other_copy.parent_path());
  fs::create_directories(child_copy.parent_path());
  ASSERT_TRUE(CopyFileW(ExecutablePath().c_str(), other_copy.c_str(), TRUE));
  ASSERT_TRUE(CopyFileW(ExecutablePath().c_str(), child_copy.c_str(), TRUE));
  // The other one is first started by a child that then ends: it is no
  // descendant of this process, and it has the lower id.
  ChildProcess starter(other_copy, kOrphanSleeperFlag);
  ASSERT_TRUE(starter.started());
  const uint32_t other_pid = starter.ExitCode();
  ASSERT_NE(other_pid, 0u);
  HANDLE other = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, other_pid);
  ASSERT_NE(other, nullptr);
  {
    // Ids are not handed out in order: start the child again until it has the higher id, so the
    // lowest-id rule alone would pick the other one.
    std::optional<ChildProcess> child_slot;
    for (int attempt = 0; attempt < 20; ++attempt) {
      child_slot.emplace(child_copy);
      ASSERT_TRUE(child_slot->started());
      if (child_slot->pid() > other_pid) break;
      child_slot.reset();
    }
    if (!child_slot) {
      TerminateProcess(other, 0);
      CloseHandle(other);
      GTEST_SKIP() << "no child got an id above the other process's in 20 starts";
    }
    const std::string child_path = plat::Utf16ToUtf8(U16(child_copy.wstring()));
    const std::string other_path = plat::Utf16ToUtf8(U16(other_copy.wstring()));
    std::optional<std::string> nearest;
    for (int i = 0; i < 100; ++i) {
      nearest = plat::FindNearestProcessExecutable(name_utf8);
      if (nearest && _stricmp(nearest->c_str(), child_path.c_str()) == 0) break;
      Sleep(20);
    }
    ASSERT_TRUE(nearest.has_value());
    EXPECT_EQ(_stricmp(nearest->c_str(), child_path.c_str()), 0) << *nearest;
  }
  TerminateProcess(other, 0);
  WaitForSingleObject(other, 5000);
  CloseHandle(other);
}

TEST(ProcessSnapshotWinTest, NearestIsTheCallingProcessItself) {
  const std::wstring own = ExecutablePath();
  const std::string own_utf8 = plat::Utf16ToUtf8(U16(own));
  const std::string name = own_utf8.substr(own_utf8.find_last_of("\\/") + 1);
  const auto nearest = plat::FindNearestProcessExecutable(name);
  ASSERT_TRUE(nearest.has_value());
  EXPECT_EQ(_stricmp(nearest->c_str(), own_utf8.c_str()), 0) << *nearest;
}

TEST(NetworkAdaptersWinTest, SystemListAnswersConsistently) {
  std::vector<plat::NetworkAdapter> adapters;
  uint32_t bytes = 0;
  const uint32_t first = plat::ListNetworkAdapters(&adapters, &bytes);
  if (first == plat::kAdapterListNoData) GTEST_SKIP() << "no network adapter";
  ASSERT_EQ(first, plat::kAdapterListBufferOverflow);
  ASSERT_GT(bytes, 0u);
  EXPECT_EQ(bytes % plat::kAdapterRecordBytes, 0u);
  ASSERT_EQ(plat::ListNetworkAdapters(&adapters, &bytes), plat::kAdapterListOk);
  ASSERT_FALSE(adapters.empty());
  for (const auto& a : adapters) {
    EXPECT_FALSE(a.name.empty());
    EXPECT_GT(a.address.size(), 0u);
    EXPECT_LE(a.address.size(), 8u);
  }
}

TEST(MachineGuidSourcesWinTest, SystemSourcesAnswerWithoutAdministratorRights) {
  plat::MachineGuidSources& sources = plat::CurrentMachineGuidSources();
  std::vector<plat::ListedAdapter> listed;
  ASSERT_TRUE(sources.Adapters(&listed));
  std::vector<plat::NetworkAdapter> adapters;
  uint32_t bytes = 1u << 20;
  if (plat::ListNetworkAdapters(&adapters, &bytes) == plat::kAdapterListOk) {
    ASSERT_EQ(listed.size(), adapters.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, adapters[i].name);
      EXPECT_TRUE(std::equal(adapters[i].address.begin(),
                             adapters[i].address.begin() + std::min<size_t>(adapters[i].address.size(), 6),
                             listed[i].address.begin()));
    }
  }
  plat::AdapterConnection connection;
  EXPECT_FALSE(sources.Connection("{no-such-adapter}", &connection));
  EXPECT_FALSE(sources.Connection("", &connection));
  (void)sources.NetbiosAddresses();  // answers, possibly with nothing
  std::array<uint8_t, 512> identify{};
  EXPECT_FALSE(sources.IdentifyData(plat::IdentifyRoad::kSmart, 16, &identify));
  plat::StorageDescriptor descriptor;
  EXPECT_FALSE(sources.Descriptor(-1, &descriptor));
  (void)sources.Descriptor(0, &descriptor);
  EXPECT_FALSE(sources.ProcessorBrand().empty());
  for (const std::string& folder : {sources.RoamingAppDataFolder(), sources.CommonAppDataFolder()}) {
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(fs::path(plat::Utf8ToUtf16(folder)))) << folder;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kSleepChildFlag) == 0) {
    Sleep(30000);  // the parent ends it long before
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], kOrphanSleeperFlag) == 0) {
    std::wstring command = L"\"" + ExecutablePath() + L"\" --sleep-child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return 0;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(info.dwProcessId);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
