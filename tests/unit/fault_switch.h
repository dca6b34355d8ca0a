// The unit tests' stand-in for the fault point: operations of a kind can be
// made to fail, every time or a number of times.
#pragma once

#include <vector>

#include "host/fault.h"

struct FaultSwitch {
  HostOp kind = HostOp::Open;
  HostError error = HostOk;
  int times = -1;  // how many more failures; -1: every one
};

extern std::vector<FaultSwitch> UnitFaults;

// Fails the operations of a kind while it lives.
struct FailingOperations {
  FailingOperations(HostOp kind, HostError error, int times = -1) {
    UnitFaults.push_back(FaultSwitch{kind, error, times});
  }
  ~FailingOperations() { UnitFaults.pop_back(); }
};
