// A stand-in for the DOS services, so that tests choose the DOS version
// and the tick count and see each release.
#include "tests/unit/dos_services_stub.h"

DosServicesStub DosStub;

int HostDosMajorVersion() {
  return DosStub.majorVersion;
}

int32_t HostTickCount() {
  ++DosStub.tickReads;
  return DosStub.ticks;
}

void HostIdleSleep(int milliseconds) {
  ++DosStub.sleeps;
  DosStub.lastSleepMilliseconds = milliseconds;
}

void HostReleaseSlice() {
  ++DosStub.releases;
}
