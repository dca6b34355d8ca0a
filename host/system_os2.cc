// The OS/2 build: every name as stored, no path limit, and no time-slice
// yielding (the scheduler shares the processor by itself).
#include "host/system.h"
#include "host/paths.h"

const size_t PathLimit = 0;

TimeSliceState TimeSlice;

void SystemShownName(const std::string& stored, std::string& shown) {
  shown = stored;
}

bool SystemListsStoredName(const std::string&) {
  return true;
}

void DetectHost() {}

void YieldIfDue() {}

void ReleaseTimeSlice(int32_t) {}
