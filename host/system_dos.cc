// The DOS build: 8.3 names shown in upper case, the 79-character path
// limit, and time slices given up to a multitasking host.
#include <string>

#include "host/dos_services.h"
#include "host/paths.h"
#include "host/system.h"

const size_t PathLimit = 79;

namespace {

// The major version that OS/2 reports to programs in its DOS machines.
constexpr int Os2DosMajorVersion = 20;
constexpr uint8_t Os2YieldInterval = 13;
constexpr uint8_t DosYieldInterval = 130;
constexpr int Os2IdleMilliseconds = 55;

// Which bytes may stand in an 8.3 name, worked out once.
struct NameCharacters {
  bool allowed[256] = {};
  NameCharacters() {
    static const char Forbidden[] = " \"*+,/:;<=>?[\\]|.";
    for (int c = 0x20; c < 0x100; ++c) allowed[c] = c != 0x7F;
    for (size_t i = 0; i + 1 < sizeof Forbidden; ++i) allowed[static_cast<unsigned char>(Forbidden[i])] = false;
  }
};

const NameCharacters& Characters() {
  static const NameCharacters characters;
  return characters;
}

// One to eight name characters, then optionally a dot and one to three.
bool IsShortName(const std::string& name) {
  const bool* const allowed = Characters().allowed;
  size_t dot = std::string::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '.' && dot == std::string::npos) {
      dot = i;
    } else if (!allowed[c]) {
      return false;
    }
  }
  const size_t baseLength = dot == std::string::npos ? name.size() : dot;
  if (baseLength == 0 || baseLength > 8) return false;
  return dot == std::string::npos || (name.size() - dot - 1 != 0 && name.size() - dot - 1 <= 3);
}

}  // namespace

TimeSliceState TimeSlice;

bool SystemListsStoredName(const std::string& stored) {
  return IsShortName(stored);
}

void SystemShownName(const std::string& stored, std::string& shown) {
  shown = stored;
  for (char& c : shown) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

void DetectHost() {
  TimeSlice.underOs2 = HostDosMajorVersion() == Os2DosMajorVersion;
  TimeSlice.yieldInterval = TimeSlice.underOs2 ? Os2YieldInterval : DosYieldInterval;
}

void YieldIfDue() {
  int32_t ticks = HostTickCount();
  int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(ticks) - static_cast<uint32_t>(TimeSlice.lastYieldTick));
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
