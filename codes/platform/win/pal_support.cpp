// Descriptor closing on Windows.
#include <winsock2.h>

#include "platform/pal_support.h"

#include <cerrno>

namespace plat {

// The base library's descriptors are Winsock sockets here (a SOCKET fits an
// int on 32-bit Windows). Failures set errno to the socket error number.
int CloseDescriptor(int descriptor) {
  if (closesocket(static_cast<SOCKET>(descriptor)) == 0) return 0;
  errno = WSAGetLastError();
  return -1;
}

}  // namespace plat
