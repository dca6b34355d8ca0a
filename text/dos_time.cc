/*
 * Converts between Unix seconds and packed date-times through HostCalendarTime, and prints the
 * packed form. From the top bit down, the fields are 7 bits of years since 1980, then month 4, day
 * 5, hour 5, minute 6 and halved seconds 5.
 */
#include "text/dos_time.h"

#include "host/process.h"

uint32_t PackDosTime(int64_t unixSeconds) {
  HostCalendarTime local;
  // A time that the host cannot convert also gives the lower bound.
  if (!HostLocalTime(unixSeconds, local) || local.year < 1980) return 0x00210000;  // 1980-01-01
  // Seven bits of year reach 1980 + 127 = 2107; a later one would be shifted out of the word.
  if (local.year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(local.year - 1980) << 25) | (static_cast<uint32_t>(local.month) << 21) |
         (static_cast<uint32_t>(local.day) << 16) | (static_cast<uint32_t>(local.hour) << 11) |
         (static_cast<uint32_t>(local.minute) << 5) | (static_cast<uint32_t>(local.second / 2) & 31u);
}

int64_t UnpackDosTime(uint32_t packed) {
  HostCalendarTime local;
  local.year = static_cast<int>(packed >> 25) + 1980;
  local.month = static_cast<int>((packed >> 21) & 15u);
  local.day = static_cast<int>((packed >> 16) & 31u);
  local.hour = static_cast<int>((packed >> 11) & 31u);
  local.minute = static_cast<int>((packed >> 5) & 63u);
  local.second = static_cast<int>(packed & 31u) * 2;
  // The bit fields can hold more than a clock shows: month 0 or 15, hour 31, or 31 * 2 = 62
  // seconds.
  if (local.month < 1 || local.month > 12 || local.day < 1 || local.hour > 23 || local.minute > 59 ||
      local.second > 59) {
    return -1;
  }
  return HostUnixTimeOfLocal(local);
}

// Fields are printed unchecked, so month 0 shows as "00".
PString PackedTimeText(uint32_t packed) {
  return DecimalText((packed >> 25) + 1980, 4) + "-" + DecimalText((packed >> 21) & 15u, 2) + "-" +
         DecimalText((packed >> 16) & 31u, 2) + " " + DecimalText((packed >> 11) & 31u, 2) + ":" +
         DecimalText((packed >> 5) & 63u, 2) + ":" + DecimalText((packed & 31u) * 2, 2);
}
