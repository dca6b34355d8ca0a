// The DOS services behind time-slice yielding. Tests link a stand-in.
#pragma once

#include <cstdint>

int HostDosMajorVersion();
// The BIOS timer ticks, about 18.2 a second.
int32_t HostTickCount();
// The idle call of an OS/2 virtual DOS machine: sleeps milliseconds.
void HostIdleSleep(int milliseconds);
// The DOS idle interrupt and the multiplex release of the time slice.
void HostReleaseSlice();
