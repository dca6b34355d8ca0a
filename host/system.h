// What the DOS build and the OS/2 build see of their system differently:
// which names a directory search shows, the longest path (host/paths.h),
// and how the processor is shared with a multitasking host. Each program
// links its own system source.
#pragma once

#include <cstdint>
#include <string>

// Whether a directory search lists the stored name.
bool SystemListsStoredName(const std::string& stored);
// The name that a search shows of a stored name that it lists: the stored
// name itself, or the same in upper case.
void SystemShownName(const std::string& stored, std::string& shown);

// Whether a directory search lists the stored name, and the name it shows.
inline bool SystemListsName(const std::string& stored, std::string& shown) {
  if (!SystemListsStoredName(stored)) return false;
  SystemShownName(stored, shown);
  return true;
}

// Time-slice state of the DOS build.
struct TimeSliceState {
  bool underOs2 = false;
  uint8_t yieldInterval = 0;  // timer ticks between releases
  int32_t lastYieldTick = 0;
};

extern TimeSliceState TimeSlice;

// Finds out which host the program runs under, for the time slices.
void DetectHost();
// Gives up the processor when a time slice has passed.
void YieldIfDue();
// Gives up the processor count times.
void ReleaseTimeSlice(int32_t count);
