#include "pal/os_errno.h"

#include <cerrno>
#include <initializer_list>

namespace {
thread_local int t_os_errno = 0;
}  // namespace

int os_errno() { return t_os_errno; }

void os_set_errno(int number) { t_os_errno = number; }

int os_errno_from_host(int host_errno) {
  // Above 34 the C libraries number alike only by chance (the Windows C
  // runtime puts its socket numbers at 100 to 140, glibc at 88 to 116):
  // every condition the layer names there is mapped by its name. The names
  // under #if are missing from some C runtimes.
  switch (host_errno) {
    case EDEADLK: return OS_EDEADLK;
    case ENAMETOOLONG: return OS_ENAMETOOLONG;
    case ENOLCK: return OS_ENOLCK;
    case ENOSYS: return OS_ENOSYS;
    case ENOTEMPTY: return OS_ENOTEMPTY;
    case ELOOP: return OS_ELOOP;
    case ENOTSOCK: return OS_ENOTSOCK;
    case EDESTADDRREQ: return OS_EDESTADDRREQ;
    case EMSGSIZE: return OS_EMSGSIZE;
    case EPROTOTYPE: return OS_EPROTOTYPE;
    case ENOPROTOOPT: return OS_ENOPROTOOPT;
    case EPROTONOSUPPORT: return OS_EPROTONOSUPPORT;
#if defined(ESOCKTNOSUPPORT)
    case ESOCKTNOSUPPORT: return OS_ESOCKTNOSUPPORT;
#endif
    case EOPNOTSUPP: return OS_EOPNOTSUPP;
#if defined(EPFNOSUPPORT)
    case EPFNOSUPPORT: return OS_EPFNOSUPPORT;
#endif
    case EAFNOSUPPORT: return OS_EAFNOSUPPORT;
    case EADDRINUSE: return OS_EADDRINUSE;
    case EADDRNOTAVAIL: return OS_EADDRNOTAVAIL;
    case ENETDOWN: return OS_ENETDOWN;
    case ENETUNREACH: return OS_ENETUNREACH;
    case ENETRESET: return OS_ENETRESET;
    case ECONNABORTED: return OS_ECONNABORTED;
    case ECONNRESET: return OS_ECONNRESET;
    case ENOBUFS: return OS_ENOBUFS;
    case EISCONN: return OS_EISCONN;
    case ENOTCONN: return OS_ENOTCONN;
#if defined(ESHUTDOWN)
    case ESHUTDOWN: return OS_ESHUTDOWN;
#endif
#if defined(ETOOMANYREFS)
    case ETOOMANYREFS: return OS_ETOOMANYREFS;
#endif
    case ETIMEDOUT: return OS_ETIMEDOUT;
    case ECONNREFUSED: return OS_ECONNREFUSED;
#if defined(EHOSTDOWN)
    case EHOSTDOWN: return OS_EHOSTDOWN;
#endif
    case EHOSTUNREACH: return OS_EHOSTUNREACH;
    case EALREADY: return OS_EALREADY;
    case EINPROGRESS: return OS_EINPROGRESS;
#if defined(ESTALE)
    case ESTALE: return OS_ESTALE;
#endif
#if defined(EDQUOT)
    case EDQUOT: return OS_EDQUOT;
#endif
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
