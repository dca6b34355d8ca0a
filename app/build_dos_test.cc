/*
 * Checks the DOS host code against a stub that supplies the version and the tick count and records
 * releases and sleeps. The time-slice tests share the globals DosStub and TimeSlice, so each calls
 * StartHost first, then sets ticks and calls YieldIfDue or releases directly. The file-name test
 * needs neither global.
 */
#include <gtest/gtest.h>

#include "app/build.h"
#include "app/timeslice.h"
#include "tests/unit/dos_services_stub.h"

namespace {

// Both globals are reset so that no count or last tick carries over from an earlier test; the
// version must be set before DetectHost, which derives the interval from it.
void StartHost(int majorVersion) {
  DosStub = DosServicesStub{};
  DosStub.majorVersion = majorVersion;
  TimeSlice = TimeSliceState{};
  DetectHost();
}

TEST(TimeSlice, VersionDecidesTheInterval) {
  StartHost(20);
  EXPECT_TRUE(TimeSlice.underOs2);
  EXPECT_EQ(TimeSlice.yieldInterval, 13);
  for (int version : {5, 6, 7, 10, 30}) {
    StartHost(version);
    EXPECT_FALSE(TimeSlice.underOs2) << version;
    EXPECT_EQ(TimeSlice.yieldInterval, 130) << version;
  }
}

TEST(TimeSlice, ReleasesOnlyWhenTheIntervalIsExceeded) {
  StartHost(7);
  DosStub.ticks = 1000;
  YieldIfDue();  // the first call always releases
  EXPECT_EQ(DosStub.releases, 1);
  EXPECT_EQ(TimeSlice.lastYieldTick, 1000);

  DosStub.ticks = 1130;  // exactly the interval: not enough
  YieldIfDue();
  EXPECT_EQ(DosStub.releases, 1);

  DosStub.ticks = 1131;
  YieldIfDue();
  EXPECT_EQ(DosStub.releases, 2);
  EXPECT_EQ(TimeSlice.lastYieldTick, 1131);
  EXPECT_EQ(DosStub.sleeps, 0);
}

TEST(TimeSlice, UnderOs2TheReleaseIsA55MillisecondSleep) {
  StartHost(20);
  DosStub.ticks = 500;
  YieldIfDue();
  DosStub.ticks = 513;
  YieldIfDue();
  // From the release at 500, tick 513 is exactly 13 later and does nothing; 514 makes 14, which
  // gives the second sleep.
  DosStub.ticks = 514;
  YieldIfDue();
  EXPECT_EQ(DosStub.sleeps, 2);
  EXPECT_EQ(DosStub.lastSleepMilliseconds, 55);
  EXPECT_EQ(DosStub.releases, 0);
}

TEST(TimeSlice, CountAfterMidnightRestartWaitsUntilPastTheLastRelease) {
  StartHost(7);
  DosStub.ticks = 1570000;
  YieldIfDue();
  // 5 - 1570000 is negative and so not above 130: the release count stays at 1.
  DosStub.ticks = 5;  // the count started again from 0
  YieldIfDue();
  EXPECT_EQ(DosStub.releases, 1);
}

TEST(TimeSlice, ReleaseCountsDown) {
  StartHost(7);
  ReleaseTimeSlice(3);
  EXPECT_EQ(DosStub.releases, 3);
  // Zero and negative counts must release nothing, so the total stays at 3.
  ReleaseTimeSlice(0);
  ReleaseTimeSlice(-2);
  EXPECT_EQ(DosStub.releases, 3);
}

TEST(DosNames, OnlyShortNamesAreListedInUpperCase) {
  struct Case {
    const char* stored;
    bool listed;
    const char* shown;
  };
  // A listed name has up to eight characters, then optionally one dot and one to three more:
  // "0000fffe.mo01" fails on its four-character extension, "trailing." on its empty one.
  const Case cases[] = {
      {"0000fffe.mo0", true, "0000FFFE.MO0"}, {"00640007.PNT", true, "00640007.PNT"},
      {"README", true, "README"},             {"a.b", true, "A.B"},
      {"averylongname.mo0", false, ""},       {"0000fffe.mo01", false, ""},
      {"a.b.c", false, ""},                   {"with space.txt", false, ""},
      {"trailing.", false, ""},               {".hidden", false, ""},
      {"a+b.txt", false, ""},
  };
  for (const Case& c : cases) {
    PString shown;
    EXPECT_EQ(BuildListsName(c.stored, shown), c.listed) << c.stored;
    // The shown text is compared only for listed names; for a refused one its content is left
    // open.
    if (c.listed) {
      EXPECT_EQ(shown, c.shown) << c.stored;
    }
  }
}

}  // namespace
