// The host errors of POSIX error codes.
#include <cerrno>

#include "host/errors.h"

HostError HostErrorFromSystem(int code) {
  switch (code) {
    case 0:
      return HostOk;
    // POSIX gives ENOENT for a missing directory in the path too, so HostNotFound does not prove
    // that the directory exists.
    case ENOENT:
      return HostNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return HostPathNotFound;
    case EMFILE:
    case ENFILE:
      return HostTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return HostAccessDenied;
    case EBADF:
      return HostBadHandle;
    case EEXIST:
      return HostExists;
    case ENOSPC:
      return HostNoSpace;
    case EOPNOTSUPP:
    case ENOSYS:
      return HostNotSupported;
    case EOVERFLOW:
      return HostNoticesLost;
    // EINTR lands here too, so a caller that retries after a signal must test errno before
    // converting it.
    default:
      return HostFailed;
  }
}
