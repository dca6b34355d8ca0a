// The OS/2 build: its texts, every name as stored, no path limit, and no
// time-slice yielding (the scheduler shares the processor by itself).
#include "app/build.h"
#include "host/files.h"
#include "host/process.h"

const char* const BuildBannerName = "KELVA for OS/2, v1.01 ";
const char* const BuildUsageName = "KELVA-2";
const size_t PathLimit = 0;

bool BuildListsName(const PString& stored, PString& shown) {
  shown = stored;
  return true;
}

int64_t BuildFreeMemory() {
  return HostFreeMemory();
}

void DetectHost() {}

void YieldIfDue() {}
