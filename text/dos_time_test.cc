/*
 * Tests the packing, unpacking and printing of DOS date-times against bit patterns put together by
 * hand. Packing and unpacking follow the process's time zone, so those tests set TZ and call tzset
 * first, and the one that changes zones puts UTC back at its end.
 */
#include "text/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// timegm reads the fields as UTC whatever TZ says, so the instants stay the same in each zone
// tested. struct tm counts years from 1900 and months from 0.
time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

class PackTime : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(PackTime, PacksLocalTimeWithHalvedSeconds) {
  // 2026-12-16 13:45:27: year 46, month 12, day 16, 13:45, 13 two-seconds.
  uint32_t expected = (46u << 25) | (12u << 21) | (16u << 16) | (13u << 11) | (45u << 5) | 13u;
  // The odd second is lost: 27 / 2 gives 13, which unpacks as 26.
  EXPECT_EQ(PackDosTime(UtcTime(2026, 12, 16, 13, 45, 27)), expected);
}

TEST_F(PackTime, ClampsToTheDosRange) {
  const uint32_t first = (1u << 21) | (1u << 16);
  const uint32_t last = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  EXPECT_EQ(PackDosTime(0), first);
  EXPECT_EQ(PackDosTime(UtcTime(1979, 12, 31, 23, 59, 59)), first);
  EXPECT_EQ(PackDosTime(UtcTime(1980, 1, 1, 0, 0, 0)), first);
  // The last valid instant packs to the same value as the clamp, since 58 / 2 = 29.
  EXPECT_EQ(PackDosTime(UtcTime(2107, 12, 31, 23, 59, 58)), last);
  EXPECT_EQ(PackDosTime(UtcTime(2200, 6, 1, 0, 0, 0)), last);
}

// The Unix time of a packed date-time is the local time that it holds, in
// and out of summer time and in zones east and west of UTC.
TEST(UnpackTime, GivesBackThePackedInstant) {
  // POSIX zone texts count hours west of UTC, so "<+03>-3" lies three hours east.
  const char* zones[] = {"UTC", "<+03>-3", "EST5EDT,M3.2.0,M11.1.0"};
  // The first instant is 05:00 UTC because that is midnight of 1980-01-01 in EST; anything earlier
  // would be clamped there and not come back.
  const time_t times[] = {UtcTime(1980, 1, 1, 5, 0, 0), UtcTime(2021, 3, 1, 12, 0, 1), UtcTime(2026, 7, 16, 23, 59, 58),
                          UtcTime(2099, 12, 31, 12, 0, 0)};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    // An odd second comes back as the even one below it: 12:00:01 returns as 12:00:00.
    for (time_t time : times) EXPECT_EQ(UnpackDosTime(PackDosTime(time)), time - time % 2) << zone << " " << time;
  }
  // Month 0, hour 24: no date-time.
  EXPECT_EQ(UnpackDosTime((46u << 25) | (0u << 21) | (16u << 16)), -1);
  EXPECT_EQ(UnpackDosTime((46u << 25) | (1u << 21) | (16u << 16) | (24u << 11)), -1);
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(PackedTimeText, GivesEachFieldOfTheDosDateTime) {
  // 2026-12-14 03:10:58: (46 << 25) | (12 << 21) | (14 << 16) | (3 << 11) | (10 << 5) | 29.
  const uint32_t packed = (46u << 25) | (12u << 21) | (14u << 16) | (3u << 11) | (10u << 5) | 29u;
  EXPECT_EQ(PackedTimeText(packed), "2026-12-14 03:10:58");
  EXPECT_EQ(PackedTimeText((0u << 25) | (1u << 21) | (1u << 16)), "1980-01-01 00:00:00");
}

}  // namespace
