// The programs' file-system operations never fail on purpose.
#include "host/fault.h"

int HostFault(HostOp) {
  return 0;
}

size_t HostFaultPartialWrite(size_t) {
  return 0;
}
