/*
 * Runs tables of texts and part values through the address routines and compares the results
 * exactly. Parsing is tried in both modes on the same text, since the mode may change the flags
 * but not the stored parts. The text tests go the other way, from part values to text, and the
 * last test joins both directions for concrete addresses.
 */
#include "fido/address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
  std::string text;
  FidoAddress address;
  AddressFlags withWildcards;  // result with rejectWildcards false
  AddressFlags strict;         // result with rejectWildcards true
};

TEST(FidoParseAddress, Table) {
  // "1:23/45." keeps its empty point, which is invalid, because ".0" is put in only where no '.'
  // stands before the domain. In "1:65535/32769.65536" the low 16 bits are -1, -32767 and 0: loose
  // parsing flags just the -1, while strict parsing also flags the negative node and the point,
  // which reads as 0 but came from too large a number. That gives 0x40 + 0x20 + 0x10 = 0x70.
  const ParseCase cases[] = {
      {"1:23/45", {1, 23, 45, 0}, 0, 0},
      {"1:23/45.6", {1, 23, 45, 6}, 0, 0},
      {"1:23/45.6@othernet", {1, 23, 45, 6}, 0, 0},
      // A domain after the node, with or without dots of its own.
      {"1:23/45@othernet", {1, 23, 45, 0}, 0, 0},
      {"2:5020/52@fido.net", {2, 5020, 52, 0}, 0, 0},
      {"2:5020/52.3@fido.net", {2, 5020, 52, 3}, 0, 0},
      {"23/45", {PartInvalid, PartInvalid, PartInvalid, PartInvalid}, 0xF0, 0xF0},
      {"1:23/45.", {1, 23, 45, PartInvalid}, BadPoint, BadPoint},
      {"1:*/*.*", {1, PartAny, PartAny, PartAny}, 0, 0x70},
      {"1:23/??", {1, 23, PartUpTo99, 0}, 0, BadNode},
      {"1:23/?????", {1, 23, PartInvalid, 0}, BadNode, BadNode},
      {"1:23/45.-1", {1, 23, 45, -1}, BadPoint, BadPoint},
      {"1:23/45.-5", {1, 23, 45, -5}, 0, BadPoint},
      {" 1:23/45", {1, 23, 45, 0}, 0, 0},
      {"1 :23/45", {PartInvalid, 23, 45, 0}, BadZone, BadZone},
      {"1:2?/*", {1, PartInvalid, PartAny, 0}, BadNet, BadNet | BadNode},
      {"", {PartInvalid, PartInvalid, PartInvalid, PartInvalid}, 0xF0, 0xF0},
      {"2:5020/1042.17", {2, 5020, 1042, 17}, 0, 0},
      {"$10:$1F/0.0", {16, 31, 0, 0}, 0, 0},
      // The point ends at a NUL as well as at '@'.
      {std::string("1:2/3.4\0junk", 12), {1, 2, 3, 4}, 0, 0},
      // Numbers keep their low 16 bits; a concrete address refuses every
      // part above 32767, whose low bits would name another node.
      {"1:65535/32769.65536", {1, PartInvalid, PartAny, 0}, BadNet, 0x70},
      {"1:32768/70000", {1, -32768, 4464, 0}, 0, BadNet | BadNode},
      {"2:65636/5", {2, 100, 5, 0}, 0, BadNet},
      {"2:32767/5", {2, 32767, 5, 0}, 0, 0},
  };
  for (const ParseCase& c : cases) {
    // Starts from values that no row expects, so a part that the parser failed to store shows up
    // even where 0 is expected.
    FidoAddress loose{9, 9, 9, 9};
    EXPECT_EQ(ParseAddress(c.text, loose, false), c.withWildcards) << c.text;
    EXPECT_EQ(loose, c.address) << c.text;
    FidoAddress strict{9, 9, 9, 9};
    EXPECT_EQ(ParseAddress(c.text, strict, true), c.strict) << c.text;
    EXPECT_EQ(strict, c.address) << c.text;
  }
}

TEST(FidoWildcardCode, Patterns) {
  struct Case {
    const char* text;
    int16_t code;
  };
  const Case cases[] = {
      {"?", PartUpTo9},  {"??", PartUpTo99},  {"???", PartUpTo999}, {"????", PartUpTo9999}, {"?????", PartInvalid},
      {"*", PartAny},    {"**", PartAny},     {"?*", PartAny},      {"????*", PartAny},     {"*?", PartInvalid},
      {"", PartInvalid}, {"1?", PartInvalid}, {"?1", PartInvalid},  {"12", PartInvalid},    {"*1", PartInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardCode(c.text), c.code) << c.text;
}

TEST(FidoPartText, Thresholds) {
  struct Case {
    int16_t part;
    const char* text;
  };
  const Case cases[] = {
      {-32768, "*"}, {-32767, "*"}, {-10000, "*"}, {-9999, "????"}, {-1000, "????"}, {-999, "???"}, {-100, "???"},
      {-99, "??"},   {-10, "??"},   {-9, "?"},     {-1, "?"},       {0, "0"},        {7, "7"},      {32767, "32767"},
  };
  for (const Case& c : cases) EXPECT_EQ(PartText(c.part), c.text) << c.part;
}

TEST(FidoAddressText, PointShownWhenSetOrAsked) {
  EXPECT_EQ(AddressText({1, 23, 45, 0}, false), "1:23/45");
  EXPECT_EQ(AddressText({1, 23, 45, 0}, true), "1:23/45.0");
  EXPECT_EQ(AddressText({1, 23, 45, 6}, false), "1:23/45.6");
  EXPECT_EQ(AddressText({PartAny, PartAny, PartAny, PartAny}, false), "*:*/*.*");
  EXPECT_EQ(AddressText({2, PartUpTo99, PartInvalid, PartUpTo9}, false), "2:?\?/?.?");
}

// Every part's 16 bits as they are, where AddressText shows wildcards: the
// addresses that a flow file's name gives from 8000 hexadecimal on.
TEST(FidoUnsignedAddressText, EachPartFrom0To65535) {
  struct Case {
    FidoAddress address;
    const char* text;
  };
  const Case cases[] = {
      {{2, 5020, 52, 0}, "2:5020/52"},
      {{2, 5020, 52, 3}, "2:5020/52.3"},
      {{0, 0, 0, 0}, "0:0/0"},
      {{32767, 32767, 32767, 32767}, "32767:32767/32767.32767"},
      {{2, -23422, -11016, 0}, "2:42114/54520"},  // a482d4f8
      {{2, -20480, -16384, 0}, "2:45056/49152"},  // b000c000
      {{2, -32768, 2, 0}, "2:32768/2"},           // 80000002
      {{2, PartAny, PartUpTo9999, 0}, "2:32769/55537"},
      {{2, 200, 110, PartInvalid}, "2:200/110.65535"},
      {{-1, -1, -1, -2}, "65535:65535/65535.65534"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnsignedAddressText(c.address), c.text) << AddressText(c.address, false);
}

TEST(FidoAddressText, ParsesBackToTheSameAddress) {
  const FidoAddress addresses[] = {{1, 23, 45, 0}, {2, 5020, 1042, 17}, {32767, 0, 32767, 1}};
  for (const FidoAddress& a : addresses) {
    FidoAddress back;
    EXPECT_EQ(ParseAddress(AddressText(a, false), back, true), 0);
    EXPECT_EQ(back, a);
  }
}

}  // namespace
