/*
 * Checks the outbound name tests against tables of masks and names, with no file system involved.
 * The wildcard cases run through one shared helper, while the tests for bundles, packets, point
 * directories and separate-bundle directories call their predicate directly with names to accept
 * and names to refuse. The refused names mostly differ from a good one in a single respect, such
 * as length, a letter or a dot, so a failure points at the rule that broke. The sorting test
 * compares the fast sort with a plain sort by the order function. The tests share no state and can
 * run in any order.
 */
#include "outbound/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct MatchCase {
  const char* mask;
  const char* name;
  bool match;
};

// Takes a pair of pointers so that tables of different lengths can share it. The check does not
// stop at a failure: the remaining rows still run, and the message gives the mask and name of each
// row that failed.
void ExpectMatches(const MatchCase* begin, const MatchCase* end) {
  for (const MatchCase* c = begin; c != end; ++c) {
    EXPECT_EQ(MatchFileName(c->mask, c->name), c->match) << c->mask << " / " << c->name;
  }
}

TEST(OutboundMatchFileName, EntryKindMasks) {
  // The extension must fit in full: for "*.?lo" on "00640007.FLOW" the '?' takes F, "lo" takes LO,
  // and the W left over makes the match fail.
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

TEST(OutboundMatchFileName, WalkRules) {
  // A mask's dot and a closing '?' may meet the end of the name, which is why "FOO." takes "FOO"
  // and "*.su?" takes "X.SU". A '?' in the middle still uses up a character: in "A?B" on "AB" it
  // takes the B, and the mask's own B finds nothing.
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

TEST(OutboundMatchFileName, NameEndingBeforeTheMaskLettersFails) {
  // A letter in the mask needs a character in the name: "*.su?" on "X.S" fails at the u. "*.*" and
  // the empty mask hold no letters, so even an empty name passes.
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

TEST(OutboundMatchFileName, DotEntriesNeverMatch) {
  // The list includes "." and ".." themselves, so the refusal has to hold even where mask and name
  // are the same text.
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
  // These fail by an unknown pair of letters, a swapped pair (OM), an extension of four characters
  // or of one, or no extension at all.
  for (const char* name :
       {"0000FFFE.XX0", "0000FFFE.SN0", "0000FFFE.MO01", "0000FFFE", "0000FFFE.M", "00640007.FLO", "0000FFFE.OM0"}) {
    EXPECT_FALSE(IsBundleName(name)) << name;
  }
  EXPECT_TRUE(IsBundleName("LONGERNAME.WE1"));
}

TEST(OutboundPacketName, NetmailAndTmailPackets) {
  // "A.PK" passes because the last '?' of "*.pk?" may stay unfilled. In "A.?UT" the question mark
  // belongs to the name and is taken like any other character.
  for (const char* name : {"00640007.OUT", "00640007.cut", "00640007.hUt", "12345678.PKT", "12345678.pk_",
                           "LONGERNAME.OUT", "A.PK", "A.?UT"}) {
    EXPECT_TRUE(IsPacketName(name)) << name;
  }
  // In "*.?ut" the '?' stands before the letters and must take one: on "00640007.UT" it takes the
  // U, and the mask's u then meets T. In "A.B.OUT" it takes the B, and the u meets the second dot.
  for (const char* name : {"00640007.UT", "00640007.OU", "00640007.OUTX", "12345678.P", "12345678.KP1", "00640007.FLO",
                           "00640007", "A.B.OUT", "OUT", "."}) {
    EXPECT_FALSE(IsPacketName(name)) << name;
  }
}

// The sort puts any names in the order that NameOrderLess gives: letter
// case ignored first, then the stored bytes; names longer than the part
// compared at once, and bytes above 0x7F.
TEST(OutboundNameOrder, SortAgreesWithTheOrder) {
  // "[" and "_" lie between the upper-case and lower-case letters in ASCII, so their places show
  // that letters are compared upper-cased: "z~" comes before "[".
  std::vector<std::string> names = {"b",
                                    "A",
                                    "a",
                                    "0000fffe.mo0",
                                    "0000FFFE.MO0",
                                    "0000FFFE.MO",
                                    "0000FFFE.MO0A",
                                    "averylongname-0000000001.flo",
                                    "AVERYLONGNAME-0000000001.flo",
                                    "averylongname-0000000002.flo",
                                    "averylongname-000000000.flo",
                                    "averylongname-00",
                                    "averylongname-0",
                                    "\xe4rger",
                                    "_under",
                                    "[",
                                    "Z",
                                    "z~"};
  // Sorted from a copy before the loop reorders the input. The names are all distinct and the
  // order breaks ties by stored bytes, so just one arrangement is right and whole vectors can be
  // compared.
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return NameOrderLess(a, b); });
  for (int turn = 0; turn < 3; ++turn) {
    std::vector<std::string> sorted = names;
    SortInNameOrder(sorted);
    EXPECT_EQ(sorted, expected) << turn;
    // Gives the next turn a different starting arrangement of the same names, as the result must
    // not depend on how they came in. The rotation needs at least five names in the list.
    std::rotate(names.begin(), names.begin() + 5, names.end());
    std::reverse(names.begin() + turn, names.end());
  }
  std::vector<std::string> none;
  SortInNameOrder(none);
  EXPECT_TRUE(none.empty());
}

TEST(OutboundPointDirectory, NameMustHoldPntAndBeTwelveLong) {
  EXPECT_TRUE(IsPointDirectoryName("00640007.PNT"));
  EXPECT_TRUE(IsPointDirectoryName("00640007.pnt"));
  EXPECT_FALSE(IsPointDirectoryName("0064007.PNT"));
  EXPECT_FALSE(IsPointDirectoryName("00640007.PNTX"));
  EXPECT_FALSE(IsPointDirectoryName("00640007.PNX"));
  // The ".PNT" may stand anywhere in the name as long as the whole is twelve characters; it need
  // not be the extension.
  EXPECT_TRUE(IsPointDirectoryName("AB.PNTCDEFGH"));
}

// hpt's directory of a link's bundles: eight hexadecimal digits, ".sep".
TEST(OutboundSeparateBundles, NameIsHexadecimalDotSep) {
  for (const char* name : {"0064000A.SEP", "0064000a.sep", "FFFFFFFF.Sep"}) EXPECT_TRUE(IsSeparateBundlesName(name));
  // "0064000A_SEP" has the right length and letters but no dot, and "064000A.SEP" is one digit
  // short.
  for (const char* name : {"0064000G.SEP", "0064000A.SEX", "064000A.SEP", "0064000A.SEPX", "0064000A_SEP"}) {
    EXPECT_FALSE(IsSeparateBundlesName(name)) << name;
  }
}

TEST(OutboundPointDirectory, PathHoldsPntAnywhere) {
  EXPECT_TRUE(IsPointDirectoryPath("/var/spool/ftn/out/00640007.pnt/"));
  // A directory further up the path counts too, and the twelve-character rule for names does not
  // apply here. The dot is required, so a plain "pnt" directory is refused.
  EXPECT_TRUE(IsPointDirectoryPath("/ftn/my.pnt.dir/out/"));
  EXPECT_FALSE(IsPointDirectoryPath("/var/spool/ftn/out/"));
  EXPECT_FALSE(IsPointDirectoryPath("/var/spool/ftn/pnt/"));
  EXPECT_FALSE(IsPointDirectoryPath(""));
}

}  // namespace
