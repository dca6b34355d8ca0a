// Time-slice state of the DOS build.
#pragma once

#include <cstdint>

struct TimeSliceState {
  bool underOs2 = false;
  uint8_t yieldInterval = 0;  // timer ticks between releases
  int32_t lastYieldTick = 0;
};

extern TimeSliceState TimeSlice;

// Gives up the processor count times.
void ReleaseTimeSlice(int32_t count);
