#include "pal/os_ident.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>

#include "pal/os_errno.h"
#include "pal/os_sysinfo.h"
#include "child_check.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace {

#if defined(_WIN32)
// The system's user of the process, by name.
std::string SystemUser() {
  char name[256] = {};
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? std::string(name) : std::string();
}
long SystemPageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return static_cast<long>(info.dwPageSize);
}
#else
long SystemPageSize() { return sysconf(_SC_PAGESIZE); }
#endif

// Identities and the environment are the process's: changed only in
// children.
TEST(OsIdentDeathTest, IdentitiesStartAt42AndRefuseMinusOne) {
  EXPECT_CHILD_PASSES({
#if defined(_WIN32)
    const std::string user_before = SystemUser();
#endif
    CHILD_CHECK(os_getuid() == 42 && os_geteuid() == 42 && os_getgid() == 42 && os_getegid() == 42);
    CHILD_CHECK(os_setuid(-1) == -1);
    CHILD_CHECK(os_errno() == OS_EINVAL);
    CHILD_CHECK(os_getuid() == 42);
    CHILD_CHECK(os_setreuid(-1, 7) == 0);
    CHILD_CHECK(os_getuid() == 42 && os_geteuid() == 7);
    CHILD_CHECK(os_setregid(5, -1) == 0);
    CHILD_CHECK(os_getgid() == 5 && os_getegid() == 42);
    CHILD_CHECK(os_setuid(0) == 0 && os_getuid() == 0);
    CHILD_CHECK(os_seteuid(1) == 0 && os_geteuid() == 1);
    CHILD_CHECK(os_setgid(2) == 0 && os_getgid() == 2);
    CHILD_CHECK(os_setegid(3) == 0 && os_getegid() == 3);
    CHILD_CHECK(os_setegid(-1) == -1 && os_getegid() == 3);
    // Nothing of the system changed.
#if defined(_WIN32)
    CHILD_CHECK(!user_before.empty() && SystemUser() == user_before);
#else
    CHILD_CHECK(getuid() != 0 || geteuid() == 0);
#endif
  });
}

TEST(OsIdentDeathTest, UserNameFromTheEnvironment) {
  EXPECT_CHILD_PASSES({
    char buffer[9];
    qel_test::RemoveEnvVariable("USERNAME");
    CHILD_CHECK(os_getenv_username() == nullptr);
    CHILD_CHECK(os_cuserid(buffer) == nullptr);
    CHILD_CHECK(os_errno() == OS_ENOSYS);

    qel_test::SetEnvVariable("USERNAME", "eightchr");
    CHILD_CHECK(os_cuserid(buffer) == buffer);
    CHILD_CHECK(std::strcmp(buffer, "eightchr") == 0);
    qel_test::SetEnvVariable("USERNAME", "ninechars");
    CHILD_CHECK(os_cuserid(buffer) == nullptr);
    CHILD_CHECK(os_errno() == OS_ENOMEM);

    char small[9];
    CHILD_CHECK(os_getlogin_r(small, 9) == -1);
    CHILD_CHECK(os_errno() == OS_ENOMEM);
    char room[10];
    CHILD_CHECK(os_getlogin_r(room, 10) == 0);
    CHILD_CHECK(std::strcmp(room, "ninechars") == 0);
  });
}

TEST(OsSysinfo, FixedValues) {
  const long expected[] = {0, 65535, 64, 1000, -1, 0, 255, -1, 20, 3, 199009};
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(os_sysconf(n), expected[n]) << n;
  EXPECT_EQ(os_sysconf(11), -1);
  EXPECT_EQ(os_errno(), OS_EINVAL);
  EXPECT_EQ(os_getpagesize(), static_cast<int>(SystemPageSize()));
  EXPECT_EQ(os_page_size(), os_getpagesize());
}

TEST(OsSysinfo, ConsoleNames) {
  EXPECT_STREQ(os_ttyname(0), "CONIN$");
  EXPECT_STREQ(os_ttyname(1), "CONOUT$");
  EXPECT_STREQ(os_ttyname(2), "CONOUT$");
  EXPECT_EQ(os_ttyname(3), nullptr);
  EXPECT_EQ(os_errno(), OS_ENOTTY);

  char buffer[8];
  EXPECT_EQ(os_ttyname_r(1, buffer, 7), -1);
  EXPECT_EQ(os_errno(), OS_ERANGE);
  EXPECT_EQ(os_ttyname_r(1, buffer, 8), 0);
  EXPECT_STREQ(buffer, "CONOUT$");
  EXPECT_EQ(os_ttyname_r(5, buffer, 8), -1);
  EXPECT_EQ(os_errno(), OS_ENOTTY);
}

}  // namespace
