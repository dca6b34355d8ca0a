// The stand-in DOS services of the unit tests.
#pragma once

#include <cstdint>

#include "host/dos_services.h"

struct DosServicesStub {
  int majorVersion = 7;
  int32_t ticks = 0;
  int tickReads = 0;
  int sleeps = 0;
  int lastSleepMilliseconds = 0;
  int releases = 0;
};

extern DosServicesStub DosStub;
