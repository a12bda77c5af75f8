#include "pal/os_ident.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pal/os_errno.h"
#include "pal/os_sysinfo.h"
#include "child_check.h"
#include "temp_folder.h"

namespace {

// Identities and the environment are the process's: changed only in
// children.
TEST(OsIdentDeathTest, IdentitiesStartAt42AndRefuseMinusOne) {
  EXPECT_CHILD_PASSES({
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
    CHILD_CHECK(getuid() != 0 || geteuid() == 0);
  });
}

TEST(OsIdentDeathTest, UserNameFromTheEnvironment) {
  EXPECT_CHILD_PASSES({
    char buffer[9];
    unsetenv("USERNAME");
    CHILD_CHECK(os_getenv_username() == nullptr);
    CHILD_CHECK(os_cuserid(buffer) == nullptr);
    CHILD_CHECK(os_errno() == OS_ENOSYS);

    setenv("USERNAME", "eightchr", 1);
    CHILD_CHECK(os_cuserid(buffer) == buffer);
    CHILD_CHECK(std::strcmp(buffer, "eightchr") == 0);
    setenv("USERNAME", "ninechars", 1);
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
  EXPECT_EQ(os_getpagesize(), static_cast<int>(sysconf(_SC_PAGESIZE)));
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
