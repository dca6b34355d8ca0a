/*
 * Checks single masks first and then groups, each row pairing a text with one address and the
 * expected answer. The mask rows settle what one pattern covers; the group rows build on that and
 * vary the order of inclusions and exclusions. A failing row prints its mask or group and the
 * address with its point, even when that is 0.
 */
#include "fido/group.h"

#include <gtest/gtest.h>

namespace {

// This node and the point below differ in the point alone, so together they show whether a mask
// covers just the node itself or its points too.
const FidoAddress Node1_23_45{1, 23, 45, 0};
const FidoAddress Point1_23_45_7{1, 23, 45, 7};
const FidoAddress Node1_23_46{1, 23, 46, 0};
const FidoAddress Node1_24_1{1, 24, 1, 0};
const FidoAddress Node2_23_45{2, 23, 45, 0};

TEST(FidoAddressMask, WildcardsAndNumbers) {
  struct Case {
    const char* mask;
    FidoAddress address;
    bool match;
  };
  const Case cases[] = {
      {"*:*/*.*", {0, 0, 0, 0}, true},
      {"*:*/*.*", {32767, 32767, 32767, 32767}, true},
      {"*:*/*", Node1_23_45, true},
      {"*:*/*", Point1_23_45_7, false},  // no '.': point 0 only
      {"1:*/*.*", Point1_23_45_7, true},
      {"1:*/*.*", Node2_23_45, false},
      {"1:?\?/*.*", {1, 0, 5, 0}, true},
      {"1:?\?/*.*", {1, 9, 5, 0}, true},
      {"1:?\?/*.*", {1, 99, 5, 0}, true},
      {"1:?\?/*.*", {1, 100, 5, 0}, false},
      {"1:?/*", {1, 9, 1, 0}, true},
      {"1:?/*", {1, 10, 1, 0}, false},
      {"1:??\?/*", {1, 999, 1, 0}, true},
      {"1:??\?/*", {1, 1000, 1, 0}, false},
      {"1:???\?/*", {1, 9999, 1, 0}, true},
      {"1:???\?/*", {1, 10000, 1, 0}, false},
      {"1:2?/*.*", {1, 23, 1, 0}, false},
      {"1:2?/*.*", {1, 2, 1, 0}, false},
      {"23/*.*", Node1_23_45, false},
      {"", Node1_23_45, false},
      {"1:*/*.*@othernet", Node1_23_45, true},
      {"1:23/45", Node1_23_45, true},
      {"1:23/45", Point1_23_45_7, false},
      {"1:23/45.7", Point1_23_45_7, true},
      // A negative number written as such is a bound too; -1 is invalid.
      {"1:23/-50", Node1_23_45, true},
      {"1:23/-40", Node1_23_45, false},
      {"1:23/-1", {1, 23, 0, 0}, false},
      // A negative address part falls under every wildcard bound.
      {"1:?/*", {1, -5, 1, 0}, true},
      // 32768 keeps its low 16 bits, -32768: the bound 32768 takes everything.
      {"1:32768/*", {1, 32767, 1, 0}, true},
      {"1:32768/*", {1, -32768, 1, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchAddressMask(c.address, c.mask), c.match) << c.mask << " against " << AddressText(c.address, true);
  }
}

TEST(FidoAddressGroup, InclusionsAndExclusionsInOrder) {
  struct Case {
    const char* group;
    FidoAddress address;
    bool match;
  };
  const Case cases[] = {
      {"1:23/*.* !1:23/45.*", Node1_23_46, true},
      {"1:23/*.* !1:23/45.*", Node1_23_45, false},
      {"1:23/*.* !1:23/45.*", Point1_23_45_7, false},
      {"1:23/*.* !1:23/45.*", Node1_24_1, false},
      {"!1:23/45.* 1:23/*.*", Node1_23_45, true},
      {"!1:23/45.* 1:23/*.*", Point1_23_45_7, true},
      {"1:23/*.* ~1:23/45", Node1_23_45, false},
      {"1:23/*.* ~1:23/45", Point1_23_45_7, true},
      {"1:23/*.* !1:23/45", Point1_23_45_7, true},
      {"!1:*/*.*", Node1_23_45, false},
      {"1:23/*.* !1:23/45.* 1:*/45", Node1_23_45, true},
      {"1:24/* 1:23/45", Node1_23_45, true},
      {"1:24/* 1:23/45", Node1_24_1, true},
      {"1:24/* 1:23/45", Node1_23_46, false},
      {"  \t1:23/45\t \t 1:24/*  ", Node1_24_1, true},
      {"", Node1_23_45, false},
      {" \t ", Node1_23_45, false},
      // A bad mask matches nothing and the rest of the group still counts.
      {"bogus 1:23/45", Node1_23_45, true},
      {"1:23/45 !bogus", Node1_23_45, true},
      {"1:23/45 !", Node1_23_45, true},
      {"! 1:23/45", Node1_23_45, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchAddressGroup(c.address, c.group), c.match)
        << '"' << c.group << "\" against " << AddressText(c.address, true);
  }
}

}  // namespace
