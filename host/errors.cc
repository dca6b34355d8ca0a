// DOS error numbers of failed host operations.
#include "host/errors.h"

int HostDosError(HostError error, bool writing) {
  switch (error) {
    case HostNotFound:
      return 2;
    case HostPathNotFound:
      return 3;
    case HostTooManyOpen:
      return 4;
    case HostAccessDenied:
      return 5;
    case HostBadHandle:
      return 6;
    default:
      // Kinds without a number of their own are told apart only by direction: HostNoSpace gives
      // 101 when writing and 100 when reading.
      return writing ? 101 : 100;
  }
}

const char* HostErrorText(HostError error) {
  // The system's words win; the texts below serve only when it has none for this kind.
  if (const char* reason = HostSystemReason(error)) return reason;
  switch (error) {
    case HostOk:
      return "Success";
    case HostNotFound:
      return "No such file or directory";
    case HostPathNotFound:
      return "No such path";
    case HostTooManyOpen:
      return "Too many open files";
    case HostAccessDenied:
      return "Permission denied";
    case HostBadHandle:
      return "Bad file handle";
    case HostExists:
      return "File exists";
    case HostNoSpace:
      return "No space left on device";
    case HostNotSupported:
      return "Not supported";
    case HostNoticesLost:
      return "Change notices lost";
    case HostFailed:
      // HostFailed shares the last return with values outside the enumeration, so the caller gets
      // a text for those too, not a null pointer.
      break;
  }
  return "Input/output error";
}

std::string HostReasonText(HostError error) {
  return std::string(" (") + HostErrorText(error) + ")";
}
