// The programs' file-system operations never fail on purpose.
#include "host/fault.h"

HostError HostFault(HostOp) {
  return HostOk;
}

void HostFaultReturned() {}

size_t HostFaultPartialWrite(size_t) {
  return 0;
}
