#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "pal/os_errno.h"
#include "platform/error_code.h"

namespace {

struct Row {
  uint32_t code;
  int number;
};

TEST(OsErrnoTables, WindowsErrorCodes) {
  const Row rows[] = {
      {5, 13},    {183, 17}, {80, 17},   {2, 2},    {3, 2},     {161, 2},  {1060, 3}, {6, 9},    {8, 12},
      {32, 13},   {33, 13},  {17, 18},   {267, 20}, {87, 22},   {206, 22}, {4, 24},   {112, 28}, {1103, 29},
      {19, 30},   {109, 32}, {1131, 36}, {36, 39},  {50, 40},   {145, 41}, {1, 56},   {38, 61},  {51, 64},
      {2250, 67}, {233, 70}, {52, 76},   {21, 123}, {2404, 11}, {9999, 0}, {0, 0},    {158, 0},
  };
  for (const Row& r : rows) {
    os_set_errno(-7);
    os_errno_from_win32(r.code);
    EXPECT_EQ(os_errno(), r.number) << "code " << r.code;
  }
}

TEST(OsErrnoTables, SocketErrorCodes) {
  const Row rows[] = {
      {10004, 4},  {10014, 14},  {10022, 22},  {10035, 11},  {10067, 11}, {10036, 115}, {10037, 114}, {10038, 88},
      {10048, 98}, {10054, 104}, {10060, 110}, {10061, 111}, {10062, 40}, {10063, 38},  {10064, 112}, {10065, 113},
      {10066, 41}, {10068, 87},  {10069, 122}, {10070, 116}, {10071, 66}, {11004, 61},  {10001, 0},   {10072, 0},
  };
  for (const Row& r : rows) {
    os_set_errno(-7);
    os_errno_from_wsa(static_cast<int>(r.code));
    EXPECT_EQ(os_errno(), r.number) << "code " << r.code;
  }
}

TEST(OsErrnoTables, ComResults) {
  const Row rows[] = {
      {0x00000000u, 0},  {0x00000001u, 116}, {0x80004005u, 116}, {0x8000FFFFu, 116},
      {0x80004001u, 40}, {0x8000000Au, 16},  {0x80004002u, 22},  {0x80004003u, 14},
      {0x80004004u, 14}, {0x80070005u, 13},  {0x80070006u, 9},   {0x8007000Eu, 12},
      {0x80070057u, 22}, {0x80070002u, 2},   {0x800700B7u, 17},  {0x80071234u, 0},
  };
  for (const Row& r : rows) {
    os_set_errno(-7);
    os_errno_from_hresult(r.code);
    EXPECT_EQ(os_errno(), r.number) << std::hex << "result " << r.code;
  }
}

// Every code a failed file call of the platform reports reaches the layer's
// error numbers through the Windows table, each with the number that names
// the host's condition.
TEST(OsErrnoTables, FileCallCodesTranslateBackToTheirCondition) {
  struct HostRow {
    int host_errno;
    uint32_t code;
    int number;
  };
  const HostRow rows[] = {
    {ENOENT, 2, OS_ENOENT},
    {ENOTDIR, 3, OS_ENOENT},
    {EMFILE, 4, OS_EMFILE},
    {EACCES, 5, OS_EACCES},
    {EPERM, 5, OS_EACCES},
    {EISDIR, 5, OS_EACCES},
    {EBADF, 6, OS_EBADF},
    {ENOMEM, 8, OS_ENOMEM},
    {EXDEV, 17, OS_EXDEV},
    {EROFS, 19, OS_EROFS},
    {EAGAIN, 33, OS_EACCES},
    {EEXIST, 80, OS_EEXIST},
    {EINVAL, 87, OS_EINVAL},
    {EINTR, 104, OS_EINTR},
    {EPIPE, 109, OS_EPIPE},
    {ENOSPC, 112, OS_ENOSPC},
#if defined(EDQUOT)  // not in the Windows C runtime
    {EDQUOT, 112, OS_ENOSPC},
#endif
    {ENFILE, 113, OS_ENFILE},
    {ENOTEMPTY, 145, OS_ENOTEMPTY},
    {EBUSY, 170, OS_EBUSY},
    {ENAMETOOLONG, 206, OS_EINVAL},
    {ESPIPE, 1103, OS_ESPIPE},
    {EDEADLK, 1131, OS_EDEADLK},
    {ENXIO, 1117, OS_EIO},
    {0, 0, 0},
  };
  for (const HostRow& r : rows) {
    EXPECT_EQ(plat::FileCallErrorFromErrno(r.host_errno), r.code) << "errno " << r.host_errno;
    os_set_errno(-7);
    os_errno_from_win32(plat::FileCallErrorFromErrno(r.host_errno));
    EXPECT_EQ(os_errno(), r.number) << "errno " << r.host_errno;
  }
}

}  // namespace
