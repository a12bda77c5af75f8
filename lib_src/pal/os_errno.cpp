#include "pal/os_errno.h"

#include <cerrno>
#include <initializer_list>

namespace {
thread_local int t_os_errno = 0;
}  // namespace

int os_errno() { return t_os_errno; }

void os_set_errno(int number) { t_os_errno = number; }

int os_errno_from_host(int host_errno) {
  switch (host_errno) {
    case EDEADLK: return OS_EDEADLK;
    case ENAMETOOLONG: return OS_ENAMETOOLONG;
    case ENOLCK: return OS_ENOLCK;
    case ENOSYS: return OS_ENOSYS;
    case ENOTEMPTY: return OS_ENOTEMPTY;
    case ELOOP: return OS_ELOOP;
    default: return host_errno;
  }
}

namespace {

struct CodeRow {
  int number;
  std::initializer_list<uint32_t> codes;
};

const CodeRow kWin32Rows[] = {
    {1, {82, 288}},
    {2, {2, 3, 123, 161}},
    {3, {1060}},
    {4, {104}},
    {5, {23, 110, 156, 205, 1117}},
    {6, {1006}},
    {9, {6}},
    {10, {128}},
    {11, {89, 164, 234, 2401, 2402, 2404}},
    {12, {8, 14, 111}},
    {13, {5, 32, 33}},
    {14, {487, 998, 1067}},
    {16, {129, 162, 170, 231, 535}},
    {17, {80, 183, 1073}},
    {18, {17}},
    {19, {15, 20, 1200}},
    {20, {267}},
    {22, {13, 53, 67, 87, 131, 206, 208, 209, 210, 230, 1008, 2202}},
    {23, {113}},
    {24, {4, 18}},
    {28, {39, 112, 1100, 1104, 1129}},
    {29, {1102, 1103}},
    {30, {19}},
    {32, {109, 232}},
    {36, {1131}},
    {39, {36}},
    {40, {50, 120}},
    {41, {145}},
    {56, {1}},
    {61, {38}},
    {64, {51}},
    {67, {2250}},
    {70, {233, 536}},
    {76, {52}},
    {123, {21}},
};

}  // namespace

void os_errno_from_win32(uint32_t code) {
  for (const CodeRow& row : kWin32Rows) {
    for (uint32_t c : row.codes) {
      if (c == code) {
        os_set_errno(row.number);
        return;
      }
    }
  }
  os_set_errno(0);
}

void os_errno_from_wsa(int code) {
  int number = 0;
  if (code >= 10036 && code <= 10061) {
    // 10036..10061 run in step with the numbers 115, 114, then 88..111.
    if (code == 10036) number = 115;
    else if (code == 10037) number = 114;
    else number = code - 10038 + 88;
  } else {
    switch (code) {
      case 10004: number = 4; break;
      case 10014: number = 14; break;
      case 10022: number = 22; break;
      case 10035:
      case 10067: number = 11; break;
      case 10062: number = 40; break;
      case 10063: number = 38; break;
      case 10064: number = 112; break;
      case 10065: number = 113; break;
      case 10066: number = 41; break;
      case 10068: number = 87; break;
      case 10069: number = 122; break;
      case 10070: number = 116; break;
      case 10071: number = 66; break;
      case 11004: number = 61; break;
      default: number = 0; break;
    }
  }
  os_set_errno(number);
}

void os_errno_from_hresult(uint32_t result) {
  switch (result) {
    case 0x00000000u: os_set_errno(0); return;
    case 0x00000001u:
    case 0x80004005u:
    case 0x8000FFFFu: os_set_errno(OS_ESTALE); return;
    case 0x80004001u: os_set_errno(OS_ENOSYS); return;
    case 0x8000000Au: os_set_errno(OS_EBUSY); return;
    case 0x80004002u:
    case 0x80070057u: os_set_errno(OS_EINVAL); return;
    case 0x80004003u:
    case 0x80004004u: os_set_errno(OS_EFAULT); return;
    case 0x80070005u: os_set_errno(OS_EACCES); return;
    case 0x80070006u: os_set_errno(OS_EBADF); return;
    case 0x8007000Eu: os_set_errno(OS_ENOMEM); return;
    default: os_errno_from_win32(result & 0xFFFFu); return;
  }
}
