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
      // Codes without a case, such as HostNoSpace, HostExists and even HostOk, give 101 when
      // writing, otherwise 100.
      return writing ? 101 : 100;
  }
}
