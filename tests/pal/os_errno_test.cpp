#include "pal/os_errno.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(OsErrno, HostNumbersMapToTheLayersNumbers) {
  struct Case {
    int host;
    int layer;
  } cases[] = {
    {0, 0},
    {EPERM, OS_EPERM},
    {EINVAL, OS_EINVAL},
    {EPIPE, OS_EPIPE},
    {ERANGE, OS_ERANGE},
    {EDEADLK, OS_EDEADLK},
    {ENAMETOOLONG, OS_ENAMETOOLONG},
    {ENOLCK, OS_ENOLCK},
    {ENOSYS, OS_ENOSYS},
    {ENOTEMPTY, OS_ENOTEMPTY},
    {ELOOP, OS_ELOOP},
    {ENOTSOCK, OS_ENOTSOCK},
    {ECONNREFUSED, OS_ECONNREFUSED},
    {ETIMEDOUT, OS_ETIMEDOUT},
    {EINPROGRESS, OS_EINPROGRESS},
#if defined(ESTALE)
    {ESTALE, OS_ESTALE},
#endif
    {EALREADY, OS_EALREADY},
    {EISCONN, OS_EISCONN},
    {EADDRINUSE, OS_EADDRINUSE},
    {ECONNRESET, OS_ECONNRESET},
  };
  for (const Case& c : cases) EXPECT_EQ(os_errno_from_host(c.host), c.layer) << "host errno " << c.host;
  EXPECT_EQ(OS_ENAMETOOLONG, 38);
  EXPECT_EQ(OS_ENOSYS, 40);
  EXPECT_EQ(OS_ENOTEMPTY, 41);
#if !defined(ESTALE)
  // The Windows C runtime has no ESTALE: the layer's number is what a failed
  // COM call leaves.
  os_errno_from_hresult(0x80004005u);
  EXPECT_EQ(os_errno(), OS_ESTALE);
#endif
}

TEST(OsErrno, NumberIsPerThread) {
  os_set_errno(OS_EINVAL);
  int other = -1;
  std::thread t([&] {
    other = os_errno();
    os_set_errno(OS_EINTR);
  });
  t.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(os_errno(), OS_EINVAL);
}
