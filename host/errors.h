// What a host operation answers: 0 when it was done, otherwise why it
// failed, in the program's own terms. A port maps its system's codes onto
// these; the rest of the program never sees a system's error code.
#pragma once

#include <string>

enum HostError : int {
  HostOk = 0,
  HostNotFound,      // no such file or entry
  HostPathNotFound,  // a directory of the path is missing, or the path is too long or loops
  HostTooManyOpen,   // no file handle left
  HostAccessDenied,  // not permitted, read-only, or a directory where a file was wanted
  HostBadHandle,     // the handle is not open
  HostExists,        // an exclusive create found the name taken
  HostNoSpace,       // the disk is full
  HostNotSupported,  // the host cannot do this here (no change notices, say)
  HostNoticesLost,   // the host dropped change notices: nothing is known of the changes
  HostFailed,        // any other failure: a read or write fault
};

// The DOS error number of a failed operation, as "Runtime error N" and the
// exit status report it.
int HostDosError(HostError error, bool writing);
// The reason of a failure in a few words, as the host says it
// ("Permission denied"): the system's own words for the failure last met,
// where it is of this kind, else the kind's.
const char* HostErrorText(HostError error);
// The reason after a failure line's own words: " (Permission denied)".
std::string HostReasonText(HostError error);
// The system's words for the failure last met, where it is of this kind;
// null otherwise. Each host defines it.
const char* HostSystemReason(HostError error);
// Forgets the failure last met, for one that the system did not answer.
void HostForgetSystemReason();
// The host error of a system error code (errno on a POSIX host).
HostError HostErrorFromSystem(int code);
// Whether a failure says only that the name is not there: nothing else is
// known to be wrong.
inline bool IsAbsence(HostError error) {
  return error == HostNotFound || error == HostPathNotFound;
}
