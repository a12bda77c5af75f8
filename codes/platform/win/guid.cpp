#include <windows.h>
#include <objbase.h>

#include "platform/guid.h"

#include <cstring>

namespace plat {

bool CreateGuid(Guid* out) {
  GUID made{};
  if (FAILED(CoCreateGuid(&made))) return false;
  static_assert(sizeof made == sizeof(Guid));
  Guid guid;
  guid.Data1 = made.Data1;
  guid.Data2 = made.Data2;
  guid.Data3 = made.Data3;
  std::memcpy(guid.Data4, made.Data4, sizeof guid.Data4);
  *out = guid;
  return true;
}

}  // namespace plat
