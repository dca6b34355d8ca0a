// The DOS services behind time-slice yielding, on Windows: a DOS version
// other than the one of an OS/2 virtual machine, the system's tick count
// counted in timer ticks, and giving up the rest of the thread's slice as
// the release.
#include "host/windows_api.h"

#include "host/dos_services.h"

int HostDosMajorVersion() {
  return 7;
}

int32_t HostTickCount() {
  const double seconds = static_cast<double>(GetTickCount64()) / 1000.0;
  return static_cast<int32_t>(static_cast<int64_t>(seconds * 18.2065));
}

void HostIdleSleep(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds));
}

void HostReleaseSlice() {
  SwitchToThread();
}
