// The host errors of POSIX error codes.
#include <cerrno>
#include <cstring>

#include "host/errors.h"

namespace {

// The system's code of the failure last turned into a host error, for its
// reason in the system's words.
thread_local int LastCode = 0;

HostError ErrorOf(int code) {
  switch (code) {
    case 0:
      return HostOk;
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
    default:
      return HostFailed;
  }
}

}  // namespace

HostError HostErrorFromSystem(int code) {
  LastCode = code;
  return ErrorOf(code);
}

void HostForgetSystemReason() {
  LastCode = 0;
}

const char* HostSystemReason(HostError error) {
  return LastCode != 0 && ErrorOf(LastCode) == error ? strerror(LastCode) : nullptr;
}
