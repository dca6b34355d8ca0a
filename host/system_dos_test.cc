/*
 * Drives the DOS build's time slices and name filter against a stub of the DOS services: the tests
 * set its version and tick count and read back its counts of releases and sleeps. The stub and
 * TimeSlice are globals, so the time-slice tests begin with StartHost to shed what an earlier test
 * left. The name test uses neither.
 */
#include <gtest/gtest.h>

#include "host/system.h"

#include "tests/unit/dos_services_stub.h"

namespace {

// The version must be in the stub before DetectHost runs, as the interval is chosen there.
// lastYieldTick goes back to 0.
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

// Plain DOS gives its slice up with a release, OS/2 with a 55 ms sleep;
// either only once the interval is exceeded, not when it is just reached.
TEST(TimeSlice, GivenUpOnlyWhenTheIntervalIsExceeded) {
  struct Case {
    int majorVersion;
    int32_t interval;
    bool sleeps;
  };
  for (const Case& c : {Case{7, 130, false}, Case{20, 13, true}}) {
    StartHost(c.majorVersion);
    auto givenUp = [&] { return c.sleeps ? DosStub.sleeps : DosStub.releases; };
    DosStub.ticks = 1000;
    YieldIfDue();  // the first call always gives it up
    EXPECT_EQ(givenUp(), 1) << c.majorVersion;
    EXPECT_EQ(TimeSlice.lastYieldTick, 1000) << c.majorVersion;

    // Exactly the interval has passed, and 130 > 130 is false, so the count stays at 1; one tick
    // more gives 131 and the second release.
    DosStub.ticks = 1000 + c.interval;
    YieldIfDue();
    EXPECT_EQ(givenUp(), 1) << c.majorVersion;

    DosStub.ticks = 1001 + c.interval;
    YieldIfDue();
    EXPECT_EQ(givenUp(), 2) << c.majorVersion;
    EXPECT_EQ(TimeSlice.lastYieldTick, 1001 + c.interval) << c.majorVersion;
    EXPECT_EQ(c.sleeps ? DosStub.releases : DosStub.sleeps, 0) << c.majorVersion;
    if (c.sleeps) {
      EXPECT_EQ(DosStub.lastSleepMilliseconds, 55);
    }
  }
}

TEST(TimeSlice, CountAfterMidnightRestartWaitsUntilPastTheLastRelease) {
  StartHost(7);
  DosStub.ticks = 1570000;
  YieldIfDue();
  // The difference is 5 - 1570000, a negative number and so not above 130: no release.
  DosStub.ticks = 5;  // the count started again from 0
  YieldIfDue();
  EXPECT_EQ(DosStub.releases, 1);
}

TEST(TimeSlice, ReleaseCountsDown) {
  StartHost(7);
  ReleaseTimeSlice(3);
  EXPECT_EQ(DosStub.releases, 3);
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
  // "a.b.c" passes the length checks, since "b.c" has three characters, and fails on its second
  // dot.
  const Case cases[] = {
      {"0000fffe.mo0", true, "0000FFFE.MO0"},
      {"00640007.PNT", true, "00640007.PNT"},
      {"README", true, "README"},
      {"a.b", true, "A.B"},
      {"averylongname.mo0", false, ""},
      {"0000fffe.mo01", false, ""},
      {"a.b.c", false, ""},
      {"with space.txt", false, ""},
      {"trailing.", false, ""},
      {".hidden", false, ""},
      {"a+b.txt", false, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    EXPECT_EQ(SystemListsName(c.stored, shown), c.listed) << c.stored;
    if (c.listed) {
      EXPECT_EQ(shown, c.shown) << c.stored;
    }
  }
}

}  // namespace
