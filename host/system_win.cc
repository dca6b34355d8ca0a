// The Windows build: every name as stored, no path limit, and no time-slice
// yielding (the scheduler shares the processor by itself).
#include "host/paths.h"
#include "host/system.h"

const size_t PathLimit = 0;

TimeSliceState TimeSlice;

bool SystemListsName(const std::string& stored, std::string& shown) {
  shown = stored;
  return true;
}

void SystemShownName(const std::string& stored, std::string& shown) {
  shown = stored;
}

void DetectHost() {}

void YieldIfDue() {}

void ReleaseTimeSlice(int32_t) {}
