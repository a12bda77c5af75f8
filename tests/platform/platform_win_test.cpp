// Windows-only cases of platform_test (codes/platform/win), run under Windows or wine: the
// system's own calendar, system modules, GBK through code page 936, the console, the process
// walk, network adapters and machine-GUID sources; and the Windows form of the forked child's
// thread id. The cases both systems share are in platform_test.cpp. The main here stands in
// for gtest_main: the program is also the child process that the process cases start.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_folder.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/console_text.h"
#include "platform/folder.h"
#include "platform/machine_guid_sources.h"
#include "platform/module_path.h"
#include "platform/network_adapters.h"
#include "platform/process_info.h"
#include "platform/process_snapshot.h"
#include "platform/text_encoding.h"
#include "platform/text_encoding_gbk.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSleepChildFlag[] = "--sleep-child";
// The child ends with its own thread id as its exit code, or 0 when the layer's id is not the
// system's.
constexpr char kThreadIdChildFlag[] = "--thread-id-child";
// The child starts a sleeping child of its own, ends, and returns that one's id.
constexpr char kOrphanSleeperFlag[] = "--orphan-sleeper";

std::u16string U16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// This program, as the layer gives it (ExecutablePathTest checks it against the system).
std::wstring ExecutablePath() { return plat::ExecutablePath().wstring(); }

using TempDir = qel_test::TempFolder;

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

// The program's own path: ModulePathTest.OwnPathIsThisProgram (platform_test.cpp).
TEST(ModulePathWinTest, SystemModulesAreFound) {
  const void* in_kernel32 = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Sleep"));
  const std::wstring kernel = W(plat::ModulePathOf(in_kernel32));
  ASSERT_GE(kernel.size(), 12u);
  EXPECT_EQ(_wcsicmp(kernel.substr(kernel.size() - 12).c_str(), L"kernel32.dll"), 0) << plat::Utf16ToUtf8(U16(kernel));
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
  TempDir dir("plat_win_test");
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

// The process walk: a copy of this program under a name of its own, started
// as a sleeping child (or with another flag).
qel_test::ChildOptions ChildOf(const fs::path& exe, const char* flag = kSleepChildFlag) {
  return {.arguments = {flag}, .program = exe};
}

// Runs the child to its end (at most 10 s); its exit code, or 0 when it did not start or end.
uint32_t ExitCodeOf(const qel_test::ChildOptions& options) {
  const int64_t code = qel_test::RunChild(options, 10000);
  return code < 0 ? 0 : static_cast<uint32_t>(code);
}

// Windows' form of IdentityTest.ForkedChildSeesItsOwnThreadId: a child process reports its
// own thread's id, not its parent's.
TEST(IdentityTest, ChildProcessSeesItsOwnThreadId) {
  const uint32_t child_thread = ExitCodeOf(ChildOf(ExecutablePath(), kThreadIdChildFlag));
  EXPECT_NE(child_thread, 0u);
  EXPECT_NE(child_thread, plat::CurrentThreadId());
}

TEST(ProcessSnapshotWinTest, FindsAChildByNameAndItsFullPath) {
  TempDir dir("plat_win_snap");
  const std::wstring exe_name = L"qel_snap_child_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  const fs::path copy = dir.path() / exe_name;
  ASSERT_TRUE(CopyFileW(ExecutablePath().c_str(), copy.c_str(), TRUE));
  const std::string name_utf8 = plat::Utf16ToUtf8(U16(exe_name));
  EXPECT_FALSE(plat::FindNearestProcessExecutable(name_utf8).has_value());
  {
    qel_test::ChildProcess child(ChildOf(copy));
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
  TempDir dir("plat_win_near");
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
  const uint32_t other_pid = ExitCodeOf(ChildOf(other_copy, kOrphanSleeperFlag));
  ASSERT_NE(other_pid, 0u);
  HANDLE other = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, other_pid);
  ASSERT_NE(other, nullptr);
  {
    // Ids are not handed out in order: start the child again until it has the higher id, so the
    // lowest-id rule alone would pick the other one.
    std::optional<qel_test::ChildProcess> child_slot;
    for (int attempt = 0; attempt < 20; ++attempt) {
      child_slot.emplace(ChildOf(child_copy));
      ASSERT_TRUE(child_slot->started());
      if (static_cast<uint32_t>(child_slot->pid()) > other_pid) break;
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
  if (argc == 2 && std::strcmp(argv[1], kThreadIdChildFlag) == 0) {
    const uint32_t id = plat::CurrentThreadId();
    return id == GetCurrentThreadId() ? static_cast<int>(id) : 0;
  }
  if (argc == 2 && std::strcmp(argv[1], kOrphanSleeperFlag) == 0) {
    qel_test::ChildProcess sleeper({.arguments = {kSleepChildFlag}});
    if (!sleeper.started()) return 0;
    sleeper.Close();  // it outlives this process
    return sleeper.pid();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
