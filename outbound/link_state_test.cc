/*
 * Checks the parsers of a link's try and hold files, the recognition of state files by name, and
 * the flavour bits. Inputs are literals held in memory. Each parser returns whether it accepts the
 * text and fills its result through a reference.
 */
#include "outbound/link_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The size is passed because the records hold zero bytes, at which a plain conversion from the
// literal would stop.
std::string Bytes(const char* text, size_t size) {
  return std::string(text, size);
}

TEST(LinkState, TryFilesAsBinkdWritesThem) {
  const std::string longMessage(300, 'x');
  // Both counts take two bytes, low byte first: \3\1 reads as 3 + 1 * 256 = 259.
  const struct {
    std::string bytes;
    bool read;
    uint32_t succeeded, failed;
    std::string message;
  } cases[] = {
      // What binkd wrote after two refused calls.
      {Bytes("\0\0\2\0\022Connection refused", 23), true, 0, 2, "Connection refused"},
      {Bytes("\3\1\x10\0\0", 5), true, 259, 16, ""},
      // The counts alone; shorter than them, no tries.
      {Bytes("\1\0\2\0", 4), true, 1, 2, ""},
      {Bytes("\1\0\2", 3), false, 0, 0, ""},
      // A message of 256 bytes or more: its length byte holds the low bits.
      {Bytes("\0\0\1\0", 4) + static_cast<char>(300 & 0xFF) + longMessage, true, 0, 1, longMessage},
      // A length byte that says less cuts the message; more, what there is.
      {Bytes("\0\0\1\0\4refused", 12), true, 0, 1, "refu"},
      {Bytes("\0\0\1\0\xFFshort", 10), true, 0, 1, "short"},
  };
  for (const auto& c : cases) {
    TryRecord record;
    ASSERT_EQ(ParseTryFile(c.bytes, record), c.read) << c.bytes;
    if (!c.read) continue;
    EXPECT_EQ(record.succeeded, c.succeeded);
    EXPECT_EQ(record.failed, c.failed);
    EXPECT_EQ(record.message, c.message);
  }
  TryRecord record;
  // The low eight bits of 5000 are 136, not 0, so this is no long message with a shortened length:
  // the result is empty.
  ASSERT_TRUE(ParseTryFile(Bytes("\0\0\1\0\0", 5) + std::string(5000, 'y'), record));
  EXPECT_EQ(record.message, "");
}

TEST(LinkState, HoldFilesAndStateNames) {
  int64_t until = 0;
  EXPECT_TRUE(ParseHoldFile("1797598896", until));
  EXPECT_EQ(until, 1797598896);
  EXPECT_TRUE(ParseHoldFile("1797598896\n", until));
  // The last value exceeds the int64_t maximum, 9223372036854775807: overflow is refused like text
  // that is no number.
  for (const char* bad : {"", "soon", "-5", "12 34", "99999999999999999999"}) {
    EXPECT_FALSE(ParseHoldFile(bad, until)) << bad;
  }
  EXPECT_EQ(StateFileOfName("139c0001.hld"), StateFile::Hold);
  EXPECT_EQ(StateFileOfName("139C0001.TRY"), StateFile::Try);
  EXPECT_EQ(StateFileOfName("0000ffff.bsy"), StateFile::Busy);
  EXPECT_EQ(StateFileOfName("0000FFFF.Csy"), StateFile::CallBusy);
  for (const char* other : {"139c0001.flo", "139x0001.bsy", "139c001.bsy", "139c0001.bsy.tmp"}) {
    EXPECT_EQ(StateFileOfName(other), StateFile::None) << other;
  }
  // Neither letter case nor the order of combining affects the text.
  EXPECT_EQ(FlavourText(FlavourBit('H') | FlavourBit('o') | FlavourBit('i')), "ifh");
  EXPECT_EQ(FlavourBit('n'), 0);
  EXPECT_TRUE(IsHoldOnlyFlavours(FlavourBit('h')));
  EXPECT_FALSE(IsHoldOnlyFlavours(FlavourBit('h') | FlavourBit('f')));
  EXPECT_FALSE(IsHoldOnlyFlavours(0));
}

}  // namespace
