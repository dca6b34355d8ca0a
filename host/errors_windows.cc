// The host errors of Windows error codes (GetLastError).
#include "host/windows_api.h"

#include "host/errors.h"

HostError HostErrorFromSystem(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_SUCCESS:
      return HostOk;
    case ERROR_FILE_NOT_FOUND:
      return HostNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return HostPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return HostTooManyOpen;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return HostAccessDenied;
    case ERROR_INVALID_HANDLE:
      return HostBadHandle;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return HostExists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return HostNoSpace;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION:
      return HostNotSupported;
    case ERROR_NOTIFY_ENUM_DIR:
      return HostNoticesLost;
    default:
      return HostFailed;
  }
}

// The kinds' own words serve: Windows' messages are in the user's language
// and end their sentences, which a verdict's parentheses do not.
const char* HostSystemReason(HostError) {
  return nullptr;
}

void HostForgetSystemReason() {}
