// The DOS build: its texts, 8.3 names shown in upper case, the 79-character
// path limit, and time slices given up to a multitasking host.
#include "app/build.h"
#include "app/timeslice.h"
#include "host/dos_services.h"
#include "host/files.h"
#include "host/process.h"

const char* const BuildBannerName = "KELVA for DOS, v1.01 ";
const char* const BuildUsageName = "KELVA";
const size_t PathLimit = 79;

namespace {

// The major version that OS/2 reports to programs in its DOS machines.
constexpr int Os2DosMajorVersion = 20;
constexpr uint8_t Os2YieldInterval = 13;
constexpr uint8_t DosYieldInterval = 130;
constexpr int Os2IdleMilliseconds = 55;

bool IsNameCharacter(unsigned char c) {
  static const char Forbidden[] = " \"*+,/:;<=>?[\\]|";
  if (c < 0x20 || c == 0x7F) return false;
  for (const char* f = Forbidden; *f != '\0'; ++f) {
    if (c == static_cast<unsigned char>(*f)) return false;
  }
  return true;
}

// One to eight name characters, then optionally a dot and one to three.
bool IsShortName(const PString& name) {
  size_t dot = name.find('.');
  PString base = name.substr(0, dot);
  PString extension = dot == PString::npos ? PString() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != PString::npos && (extension.empty() || extension.find('.') != PString::npos)) return false;
  for (char c : base + extension) {
    if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

TimeSliceState TimeSlice;

bool BuildListsName(const PString& stored, PString& shown) {
  if (!IsShortName(stored)) return false;
  shown = UpperText(stored);
  return true;
}

int64_t BuildFreeMemory() {
  return HostFreeMemory();
}

void DetectHost() {
  TimeSlice.underOs2 = HostDosMajorVersion() == Os2DosMajorVersion;
  TimeSlice.yieldInterval = TimeSlice.underOs2 ? Os2YieldInterval : DosYieldInterval;
}

void YieldIfDue() {
  int32_t ticks = HostTickCount();
  int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(ticks) -
                                         static_cast<uint32_t>(TimeSlice.lastYieldTick));
  if (elapsed > TimeSlice.yieldInterval) {
    TimeSlice.lastYieldTick = HostTickCount();
    ReleaseTimeSlice(1);
  }
}

void ReleaseTimeSlice(int32_t count) {
  while (count > 0) {
    --count;
    if (TimeSlice.underOs2) {
      HostIdleSleep(Os2IdleMilliseconds);
    } else {
      HostReleaseSlice();
    }
  }
}
