/*
 * Answers each HostFault call from UnitFaults: the first live switch of that kind gives its error,
 * otherwise HostOk.
 */
#include "tests/unit/fault_switch.h"

std::vector<FaultSwitch> UnitFaults;

HostError HostFault(HostOp op) {
  for (FaultSwitch& fault : UnitFaults) {
    if (fault.kind != op || fault.times == 0) continue;
    if (fault.times > 0) --fault.times;
    return fault.error;
  }
  return HostOk;
}

void HostFaultReturned() {}

size_t HostFaultPartialWrite(size_t) {
  return 0;
}
