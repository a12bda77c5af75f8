#include "platform/pal_support.h"

#include <io.h>

namespace plat {

// The base library's Windows sockets close through Winsock; what reaches
// here is a file number of the C runtime.
int CloseDescriptor(int descriptor) { return _close(descriptor); }

}  // namespace plat
