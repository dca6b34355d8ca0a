/*
 * Checks how names in an outbound translate to links and zones and back: a bundle's name and
 * directory to its link, a packet's destination to base name and point directory, a zone to its
 * outbound's path. Table tests stream a row's inputs into the failure message to help find the
 * row. Bundle names are read against one main address, because they hold a difference from it and
 * not the destination itself.
 */
#include "outbound/link_place.h"

#include <gtest/gtest.h>

namespace {

// Zone, net, node, point. In hexadecimal the net is 139C and the node 34, hence the 139c0034
// directories in the cases.
const FidoAddress Main = {2, 5020, 52, 0};

struct NamedBundle {
  const char* directory;
  const char* bundle;
  const char* text;      // LinkText of the name's link
  const char* baseName;  // LinkBaseName of it
};

TEST(LinkPlace, TheNameRuleTakesAPointDirectorysNodeFromItsName) {
  // The name holds main minus destination in 16 bits: FFFF is -1, so node 52 gives node 53. In a
  // point directory the second half is subtracted from point 0 instead, so FFFD gives point 3. The
  // directory 01f40064 is net 500 (1F4) and node 100 (64).
  const NamedBundle cases[] = {
      {"/out/", "0000FFFF.SU0", "5020/53", "139C0035."},
      {"/out/139c0034.pnt/", "0000FFFD.MO1", "5020/52.3", "00000003."},
      // Another node's points: net and node of the directory's name.
      {"/out/01f40064.pnt/", "FFCCFFFF.TU0", "500/100.1", "00000001."},
      {"/out/01F40064.PNT/", "00000000.TU0", "500/100.0", "00000000."},
      // A point directory whose name gives no node: the main address's.
      {"/out/points.pnt/", "0000FFFF.TU0", "5020/52.1", "00000001."},
      {"/out/0x1f0064.pnt/", "0000FFFF.TU0", "5020/52.1", "00000001."},
  };
  for (const NamedBundle& c : cases) {
    const LinkPlace link = BundleLink(c.directory, c.bundle, Main);
    EXPECT_EQ(LinkText(link), c.text) << c.directory << c.bundle;
    EXPECT_EQ(LinkBaseName(link), c.baseName) << c.directory << c.bundle;
  }
}

TEST(LinkPlace, APacketsDestinationLiesInTheOutboundOrItsBossesPointDirectory) {
  const LinkPlace node = DestinationLink({2, 5020, 1, 0});
  EXPECT_FALSE(node.inPointDirectory);
  EXPECT_EQ(LinkBaseName(node), "139C0001.");
  EXPECT_EQ(LinkText(node), "5020/1");
  EXPECT_EQ(ZoneLinkText(node), "2:5020/1");

  const FidoAddress point = {3, 5020, 52, 3};
  const LinkPlace pointLink = DestinationLink(point);
  EXPECT_TRUE(pointLink.inPointDirectory);
  EXPECT_EQ(LinkBaseName(pointLink), "00000003.");
  EXPECT_EQ(LinkText(pointLink), "5020/52.3");
  EXPECT_EQ(ZoneLinkText(pointLink), "3:5020/52.3");
  EXPECT_EQ(PointDirectoryName(point), "139c0034.pnt");
  // Negative fields print as unsigned 16-bit numbers: -1 as 65535, -2 as 65534.
  EXPECT_EQ(ZoneLinkText(DestinationLink({-1, -2, -3, 0})), "65535:65534/65533");
}

struct RuleName {
  const char* directory;
  const char* bundle;
  FidoAddress destination;
  bool ruleName;
};

TEST(LinkPlace, OnlyTheDifferenceNameOfTheDestinationIsTheNameRulesName) {
  // Node 52 minus 33 hexadecimal (51) is 1, so 00000033 fits node 1 alone. A parser that stopped
  // at the G of 0000003G would read 3 and arrive at node 49, that row's destination, so the row
  // fails unless all eight digits are checked.
  const RuleName cases[] = {
      {"/out/", "00000033.TU1", {2, 5020, 1, 0}, true},
      {"/out/", "00000033.tu1", {2, 5020, 1, 0}, true},
      {"/out/", "00000033.TU1", {2, 5020, 2, 0}, false},           // names another node
      {"/out/", "5F3A2B1C.SU0", {2, 5020, 1, 0}, false},           // a time stamp
      {"/out/", "0000003G.TU1", {2, 5020, 0x34 - 0x3, 0}, false},  // not hexadecimal
      {"/out/", "000000033.TU1", {2, 5020, 1, 0}, false},          // nine digits
      {"/out/", "0000FFFD.MO1", {2, 5020, 52, 3}, false},          // a point's name outside its directory
      {"/out/139c0034.pnt/", "0000FFFD.MO1", {2, 5020, 52, 3}, true},
      {"/out/139c0034.pnt/", "ABCDFFFD.MO1", {2, 5020, 52, 3}, true},  // the first half is not read
      {"/out/139c0034.pnt/", "0000FFFD.MO1", {2, 5020, 1, 0}, false},  // a node's bundle in a point directory
      {"/out/01f40064.pnt/", "FFCCFFFF.TU0", {2, 500, 100, 1}, true},
      {"/out/01f40064.pnt/", "FFCCFFFF.TU0", {2, 5020, 52, 1}, false},
  };
  for (const RuleName& c : cases) {
    EXPECT_EQ(IsNameRuleName(c.directory, c.bundle, DestinationLink(c.destination), Main), c.ruleName)
        << c.directory << c.bundle;
  }
}

TEST(LinkPlace, AnOutboundOfAnotherZoneIsNamedByThreeOrMoreHexadecimalDigits) {
  // The second value is the zone expected. A name without a usable zone falls back to the 2 passed
  // in below, and only the last directory's name counts: outb.001/sub/ gives 2, not 1.
  const std::pair<const char*, int16_t> cases[] = {
      {"/var/spool/ftn/outb/", 2},
      {"/var/spool/ftn/outb.001/", 1},
      {"/var/spool/ftn/outb.00a/", 10},
      {"/var/spool/ftn/OUTB.00A/", 10},
      {"/ftn/out.003", 3},
      {"/ftn/outb.fff/", 4095},
      {"/ftn/outb.1000/", 4096},  // "%03x" of 4096
      {"/ftn/outb.1234/", 0x1234},
      {"/ftn/outb.7FfF/", 32767},
      {"/ftn/outb.0001/", 1},
      {"/ftn/outb.00000000001/", 1},
      {"/ftn/outb.000/", 2},    // zone 0
      {"/ftn/outb.0000/", 2},   // zone 0
      {"/ftn/outb.8000/", 2},   // past the zone's range
      {"/ftn/outb.ffff/", 2},   // past the zone's range
      {"/ftn/outb.10000/", 2},  // past the zone's range
      {"/ftn/outb.01/", 2},
      {"/ftn/outb.0g1/", 2},
      {"/ftn/outb.001/sub/", 2},
  };
  for (const auto& [outbound, zone] : cases) EXPECT_EQ(OutboundZone(outbound, 2), zone) << outbound;
}

TEST(LinkPlace, ZoneOutboundPath) {
  // The outbound, the zone, the main address's zone, the zone's outbound.
  const struct {
    const char* outbound;
    int16_t zone;
    int16_t mainZone;
    // Empty where no outbound can be named: a negative zone, or another zone beside a root that
    // has no name to extend. The main zone's path drops a zone suffix and another zone's replaces
    // it; 8000 is no zone, so it stays and .003 follows it.
    const char* path;
  } cases[] = {
      {"/ftn/outb/", 2, 2, "/ftn/outb/"},
      {"/ftn/outb/", 1, 2, "/ftn/outb.001/"},
      {"/ftn/outb", 1, 2, "/ftn/outb.001/"},
      {"/ftn/outb/", 255, 2, "/ftn/outb.0ff/"},
      {"/ftn/outb/", 4096, 2, "/ftn/outb.1000/"},
      {"/ftn/outb/", 32767, 2, "/ftn/outb.7fff/"},
      {"/ftn/outb/", -1, 2, ""},  // zone 65535: no zone outbound
      {"/ftn/outb.1000/", 4096, 2, "/ftn/outb.1000/"},
      {"/ftn/outb.1000/", 2, 2, "/ftn/outb/"},
      {"/ftn/OUTB.1000/", 3, 2, "/ftn/OUTB.003/"},
      {"/ftn/outb.8000/", 3, 2, "/ftn/outb.8000.003/"},  // no zone in the name
      {"/ftn/outb.003/", 3, 2, "/ftn/outb.003/"},
      {"/ftn/outb.003/", 2, 2, "/ftn/outb/"},
      {"/ftn/outb.003/", 1, 2, "/ftn/outb.001/"},
      {"/ftn/OUTB.00A/", 1, 2, "/ftn/OUTB.001/"},
      {"/ftn/mail.box/", 1, 2, "/ftn/mail.box.001/"},
      {"/", 1, 2, ""},
      {"/", 2, 2, "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZoneOutboundPath(c.outbound, c.zone, c.mainZone), c.path) << c.outbound;
}

}  // namespace
