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

uint32_t FileCallErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EXDEV: return 17;
    case EROFS: return 19;
    case EAGAIN: return kErrorLockViolation;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case EINTR: return 104;
    case EPIPE: return kErrorBrokenPipe;
    case ENOSPC:
#ifdef EDQUOT  // not in every C runtime's table
    case EDQUOT:
#endif
      return 112;
    case ENFILE: return 113;
    case ENOTEMPTY: return 145;
    case EBUSY: return 170;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case ESPIPE: return 1103;
    case EDEADLK: return 1131;
    default: return 1117;
  }
}

}  // namespace plat
