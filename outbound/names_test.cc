/*
 * Checks the mask matcher and the three name classifiers purely on strings, without touching a
 * disk. The matcher tests list mask, name and expected answer in tables that go through one shared
 * helper, while the bundle and point-directory tests call their predicates directly. Rejected
 * names mostly sit one step from accepted ones, so a rule that grows looser or stricter shows up
 * as a failing row.
 */
#include "outbound/names.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
  const char* mask;
  const char* name;
  bool match;
};

// The rows share one expectation, so the mask and name are printed to tell which row failed.
// EXPECT_EQ does not stop the loop, and later rows are still checked.
void ExpectMatches(const MatchCase* begin, const MatchCase* end) {
  for (const MatchCase* c = begin; c != end; ++c) {
    EXPECT_EQ(MatchFileName(c->mask, c->name), c->match) << c->mask << " / " << c->name;
  }
}

TEST(OutboundMatchFileName, EntryKindMasks) {
  const MatchCase cases[] = {
      {"*.mo?", "0000fffe.mo0", true},
      {"*.mo?", "0000FFFE.MO0", true},
      {"*.MO?", "0000fffe.mo0", true},
      {"*.mo?", "0000FFFE.SU0", false},
      {FlowFileMask, "00640007.FLO", true},
      {FlowFileMask, "00640007.hlo", true},
      {FlowFileMask, "00640007.XLO", true},
      {FlowFileMask, "00640007.BSY", false},
      {FlowFileMask, "00640007.REQ", false},
      {FlowFileMask, "00640007.FLOW", false},
      {NetmailPacketMask, "00640007.OUT", true},
      {NetmailPacketMask, "00640007.cut", true},
      {NetmailPacketMask, "00640007.PKT", false},
      {TmailPacketMask, "12345678.PKT", true},
      {TmailPacketMask, "12345678.pk_", true},
      {TmailPacketMask, "12345678.OUT", false},
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// A '?' at the end of the mask may meet the end of the name, so "*.su?" takes "X.SU". In "A?B"
// against "AB" the '?' uses up the B, and the mask's own B then has nothing to meet.
TEST(OutboundMatchFileName, WalkRules) {
  const MatchCase cases[] = {
      // A mask without a dot admits only names without an extension.
      {"FOO", "FOO", true},
      {"FOO", "foo", true},
      {"FOO", "FOO.BAR", false},
      {"FOO", "FOOD", false},
      {"FOO", "FO", false},
      {"FOO.", "FOO", true},
      {"FOO.", "FOO.X", false},
      // '?' takes any one character, the dot included.
      {"A?B", "A.B", true},
      {"A?B", "AXB", true},
      {"A?B", "AB", false},
      // The characters between '*' and the dot are never compared.
      {"*XY.TXT", "ABC.TXT", true},
      {"*XY.TXT", "ABC.TXX", false},
      // A '*' after the dot takes the rest of the name.
      {"*.T*", "A.TXT", true},
      {"*.T*", "A.T", true},
      {"*.T*", "A.XT", false},
      {"*.*", "A", true},
      {"*.*", "A.B.C", true},
      {"*", "ABC", true},
      {"*", "ABC.D", false},
      // A name character beyond what the mask can take fails.
      {"*.su?", "X.SU01", false},
      {"*.su?", "X.SU", true},
      {"*.su?", "X.SU0", true},
      // A second name dot after the extension has nothing left to meet.
      {"*.?lo", "A.B.FLO", false},
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// A literal mask letter needs a character: "*.su?" against "X.S" runs out at the u. The dot and
// stars of "*.*" can do without one, so even an empty name passes.
TEST(OutboundMatchFileName, NameEndingBeforeTheMaskLettersFails) {
  const MatchCase cases[] = {
      {"*.su?", "0000FFFE", false},
      {"*.su?", "X.S", false},
      {"*.su?", "X.", false},
      {FlowFileMask, "00640007", false},
      {FlowFileMask, "00640007.F", false},
      {"ABC", "AB", false},
      {"*.*", "", true},
      {"", "", true},
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// Holds even for the masks "." and "..", which spell these entries exactly.
TEST(OutboundMatchFileName, DotEntriesNeverMatch) {
  for (const char* mask : {"*.*", "*", "?", "??", "*.?", ".", "..", "?.?"}) {
    EXPECT_FALSE(MatchFileName(mask, ".")) << mask;
    EXPECT_FALSE(MatchFileName(mask, "..")) << mask;
  }
}

TEST(OutboundBundleName, EveryDayOfTheWeek) {
  for (const char* day : {"su", "mo", "tu", "we", "th", "fr", "sa", "SU", "Mo", "tH"}) {
    EXPECT_TRUE(IsBundleName(PString("0000FFFE.") + day + "0")) << day;
    EXPECT_TRUE(IsBundleName(PString("0000FFFE.") + day + "Z")) << day;
  }
  // "OM0" has the right letters in the wrong order, and "MO01" is one character too long after the
  // dot.
  for (const char* name :
       {"0000FFFE.XX0", "0000FFFE.SN0", "0000FFFE.MO01", "0000FFFE", "0000FFFE.M", "00640007.FLO", "0000FFFE.OM0"}) {
    EXPECT_FALSE(IsBundleName(name)) << name;
  }
  // The part before the dot need not be eight characters long.
  EXPECT_TRUE(IsBundleName("LONGERNAME.WE1"));
}

TEST(OutboundPointDirectory, NameMustHoldPntAndBeTwelveLong) {
  EXPECT_TRUE(IsPointDirectoryName("00640007.PNT"));
  EXPECT_TRUE(IsPointDirectoryName("00640007.pnt"));
  EXPECT_FALSE(IsPointDirectoryName("0064007.PNT"));
  EXPECT_FALSE(IsPointDirectoryName("00640007.PNTX"));
  EXPECT_FALSE(IsPointDirectoryName("00640007.PNX"));
  // Two characters, ".PNT" and six more make twelve, so the position of ".PNT" is free.
  EXPECT_TRUE(IsPointDirectoryName("AB.PNTCDEFGH"));
}

TEST(OutboundPointDirectory, PathHoldsPntAnywhere) {
  EXPECT_TRUE(IsPointDirectoryPath("/var/spool/ftn/out/00640007.pnt/"));
  EXPECT_TRUE(IsPointDirectoryPath("/ftn/my.pnt.dir/out/"));
  EXPECT_FALSE(IsPointDirectoryPath("/var/spool/ftn/out/"));
  // Without its dot, "pnt" does not count.
  EXPECT_FALSE(IsPointDirectoryPath("/var/spool/ftn/pnt/"));
  EXPECT_FALSE(IsPointDirectoryPath(""));
}

}  // namespace
