// Calendar conversions and descriptor closing for the base library.
#pragma once

#include "platform/calendar.h"

namespace plat {

// Closes a descriptor (a socket of the base library). 0, or -1 with errno
// set.
int CloseDescriptor(int descriptor);

}  // namespace plat
