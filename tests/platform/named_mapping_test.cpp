#include "platform/named_mapping.h"

#include "platform/error_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string UniqueName(const char* what) { return std::string("qel_test_") + what + "_" + std::to_string(getpid()); }

TEST(NamedMapping, CreateOpenAndUnlinkOnClose) {
  const std::string name = UniqueName("basic");
  plat::NamedMapping::Unlink(name);
  plat::NamedMapping creator;
  ASSERT_EQ(creator.CreateOrOpen(name, 2048), 0u);
  EXPECT_TRUE(creator.created());
  EXPECT_EQ(creator.size(), 2048u);
  std::memcpy(static_cast<char*>(creator.view()) + 20, "user-42", 8);

  struct stat st {};
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    plat::NamedMapping reader;
    ASSERT_EQ(reader.OpenExisting(name, 152), 0u);
    EXPECT_FALSE(reader.created());
    EXPECT_STREQ(static_cast<const char*>(reader.view()) + 20, "user-42");
    plat::NamedMapping second;
    ASSERT_EQ(second.CreateOrOpen(name, 2048), 0u);  // opens the existing one
    EXPECT_FALSE(second.created());
    EXPECT_STREQ(static_cast<const char*>(second.view()) + 20, "user-42");
    plat::NamedMapping too_big;
    EXPECT_EQ(too_big.OpenExisting(name, 4096), plat::kErrorInvalidParameter);
  }
  // Openers leave the object in place; the creator removes it.
  plat::NamedMapping still;
  EXPECT_EQ(still.OpenExisting(name), 0u);
  EXPECT_EQ(still.size(), 2048u);
  still.Close();
  creator.Close();
  plat::NamedMapping gone;
  EXPECT_EQ(gone.OpenExisting(name), plat::kErrorFileNotFound);
  EXPECT_FALSE(gone.is_open());
}

TEST(NamedMapping, RefusesBadArguments) {
  plat::NamedMapping m;
  EXPECT_EQ(m.CreateOrOpen("", 16), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.CreateOrOpen("a/b", 16), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.CreateOrOpen(UniqueName("zero"), 0), plat::kErrorInvalidParameter);
  EXPECT_EQ(m.OpenExisting(UniqueName("missing")), plat::kErrorFileNotFound);
}

TEST(NamedMapping, MoveKeepsOwnership) {
  const std::string name = UniqueName("move");
  plat::NamedMapping a;
  ASSERT_EQ(a.CreateOrOpen(name, 64), 0u);
  plat::NamedMapping b = std::move(a);
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(b.created());
  a.Close();  // must not unlink what b owns
  plat::NamedMapping probe;
  EXPECT_EQ(probe.OpenExisting(name), 0u);
  probe.Close();
  b.Close();
  EXPECT_EQ(probe.OpenExisting(name), plat::kErrorFileNotFound);
}

TEST(NamedMapping, RefusesAnObjectOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give an object to another user";
  const std::string name = UniqueName("foreign");
  const std::string posix = "/" + name;
  shm_unlink(posix.c_str());
  const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);

  plat::NamedMapping m;
  EXPECT_EQ(m.CreateOrOpen(name, 64), plat::kErrorAccessDenied);
  EXPECT_EQ(m.OpenExisting(name), plat::kErrorAccessDenied);
  plat::NamedMapping::Unlink(name);  // not ours: stays
  EXPECT_EQ(shm_unlink(posix.c_str()), 0);
}

}  // namespace
