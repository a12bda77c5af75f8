#include "platform/error_code.h"

#include <cerrno>

namespace plat {

uint32_t WindowsErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case EPIPE:
    case ECONNRESET: return kErrorBrokenPipe;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case ETIMEDOUT: return kErrorTimeout;
    case EWOULDBLOCK: return kErrorLockViolation;
    default: return 0x20000000u | static_cast<uint32_t>(err);
  }
}

}  // namespace plat
