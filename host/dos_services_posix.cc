// The DOS services behind time-slice yielding, on a POSIX host: a DOS
// version other than the one of an OS/2 virtual machine, the monotonic
// clock counted in timer ticks, and sched_yield as the release.
#include "host/dos_services.h"

#include <sched.h>
#include <time.h>

int HostDosMajorVersion() {
  return 7;
}

int32_t HostTickCount() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return static_cast<int32_t>(static_cast<int64_t>(seconds * 18.2065));
}

void HostIdleSleep(int milliseconds) {
  struct timespec pause {
    milliseconds / 1000, (milliseconds % 1000) * 1000000L
  };
  nanosleep(&pause, nullptr);
}

void HostReleaseSlice() {
  sched_yield();
}
