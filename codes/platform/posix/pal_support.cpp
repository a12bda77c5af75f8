#include "platform/pal_support.h"

#include <unistd.h>

namespace plat {

int CloseDescriptor(int descriptor) { return close(descriptor); }

}  // namespace plat
