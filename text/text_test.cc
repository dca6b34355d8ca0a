/*
 * Pins down the text routines at their edges: the limits of the integer types, empty texts,
 * positions at and past the end, and the characters next to the letter ranges. Most tests compare
 * literal results, several of them from tables; the block-wise upper-casing is instead checked
 * against UpperChar, one byte at a time. The tokenizer tests follow the position as well as the
 * token, because callers carry it from one call to the next. One test also reads the tick counter
 * of the shared DosStub to see that tokenizing leaves the clock alone.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "host/system.h"
#include "tests/unit/dos_services_stub.h"

namespace {

// 999,999,999 is the last size shown undivided. For 1000 << 30, two divisions are needed:
// 1,048,576,000 is still above the limit, and the next gives 1,024,000 with "M".
TEST(TextFormatSize, DigitsSeparatorsAndUnits) {
  struct Case {
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "- "},
      {60, "* "},
      {59, "59 "},
      {600, "600 "},
      {1'023, "1,023 "},
      {61'440, "61,440 "},
      {999'999, "999,999 "},
      {1'000'000, "1,000,000 "},
      {999'999'999, "999,999,999 "},
      {1'000'000'000, "976,562k"},
      {2'147'483'647, "2,097,151k"},
      // 64-bit sizes go on dividing past "k".
      {int64_t{1'000} << 30, "1,024,000M"},
      {int64_t{5} << 40, "5,242,880M"},
      {int64_t{2'000} << 30 << 10, "2,048,000G"},
      {std::numeric_limits<int64_t>::max(), "8,388,607T"},
  };
  // The streamed value tells which row failed, since all rows share this line.
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.value), c.text) << c.value;
}

// Without the early return, the remainder of a negative value would give characters below '0'.
TEST(TextFormatSize, NegativeShowsAsEmpty) {
  EXPECT_EQ(FormatSize(-1), "- ");
  EXPECT_EQ(FormatSize(std::numeric_limits<int64_t>::min()), "- ");
}

// Since -1 is both a value and the sign of failure, the rows that expect it cannot show which of
// the two occurred. The decimal limits are tested on both sides: -2147483648 is accepted, while
// 2147483648 is one too many.
TEST(TextParseNumber, Table) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"", -1},
      {"-1", -1},
      {"12", 12},
      {" 12", 12},
      {"   12", 12},
      {"\t12", -1},  // only code 32 counts as a leading blank
      {"12 ", -1},
      {"+7", 7},
      {"-5", -5},
      {"007", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"$FFFFFFFF", -1},
      {"$80000000", std::numeric_limits<int32_t>::min()},
      {"$123456789", -1},  // more than eight hexadecimal digits
      {"-$10", -16},
      {"+$10", 16},
      {"1?", -1},
      {"?1", -1},
      {"$", -1},
      {"$G", -1},
      {"-", -1},
      {"+", -1},
      {" ", -1},
      {"1 2", -1},
      {"+-1", -1},
      {"2147483647", 2'147'483'647},
      {"2147483648", -1},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-2147483649", -1},
      {"99999999999999999999", -1},
      {"65535", 65535},
  };
  // The quotes make leading and trailing blanks visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextHex, HexTextPadsAndShowsThe32BitPattern) {
  EXPECT_EQ(HexText(0, 4), "0000");
  EXPECT_EQ(HexText(0, 0), "0");
  EXPECT_EQ(HexText(0x12, 4), "0012");
  EXPECT_EQ(HexText(0x12, 8), "00000012");
  // 11,259,375 is 0xABCDEF: six digits, because the minimum of four pads but never cuts.
  EXPECT_EQ(HexText(11'259'375, 4), "ABCDEF");
  EXPECT_EQ(HexText(static_cast<uint32_t>(-1), 8), "FFFFFFFF");
  EXPECT_EQ(HexText(static_cast<uint32_t>(-1), 4), "FFFFFFFF");
  EXPECT_EQ(HexText(0x80000000u, 1), "80000000");
}

TEST(TextHex, ParseHex) {
  EXPECT_EQ(ParseHex(""), 0);
  EXPECT_EQ(ParseHex("00ff"), 255);
  EXPECT_EQ(ParseHex("00FF"), 255);
  // Eight digits fill all 32 bits, so the top bit makes the result negative; 0000FFFE below stays
  // positive.
  EXPECT_EQ(ParseHex("FFFFFFFF"), -1);
  EXPECT_EQ(ParseHex("0064"), 100);
  EXPECT_EQ(ParseHex("0000FFFE"), 0xFFFE);
  // More than eight digits keep the low 32 bits.
  EXPECT_EQ(ParseHex("123456789"), 0x23456789);
  // Other characters are not checked: 'G' gives 16, '.' gives (46-48-7) mod 256.
  EXPECT_EQ(ParseHex("G"), 16);
  EXPECT_EQ(ParseHex("."), 247);
  // The round trip uses a pattern with its top bit set, to show that no bit is lost in the signed
  // result.
  EXPECT_EQ(ParseHex(HexText(0xDEADBEEF, 8)), static_cast<int32_t>(0xDEADBEEF));
}

TEST(TextDecimal, DecimalText) {
  EXPECT_EQ(DecimalText(0, 1), "0");
  EXPECT_EQ(DecimalText(-5, 1), "-5");
  EXPECT_EQ(DecimalText(7, 3), "007");
  EXPECT_EQ(DecimalText(12345, 3), "12345");
  EXPECT_EQ(DecimalText(5'000'000'000, 1), "5000000000");
  // The least value has no positive counterpart in 64 bits, so a conversion that negated first
  // would overflow.
  EXPECT_EQ(DecimalText(std::numeric_limits<int64_t>::min(), 1), "-9223372036854775808");
}

TEST(TextCharSet, MakeCharSetTakesEveryByteIncludingNul) {
  // The length is given because a view made from the bare literal would end at the leading NUL and
  // be empty.
  CharSet set = MakeCharSet(std::string_view("\0@\xFF", 3));
  EXPECT_TRUE(InSet(set, '\0'));
  EXPECT_TRUE(InSet(set, '@'));
  EXPECT_TRUE(InSet(set, '\xFF'));
  EXPECT_FALSE(InSet(set, 'A'));
  // The count shows that no byte besides the three got in.
  EXPECT_EQ(set.count(), 3u);
  EXPECT_EQ(WhitespaceSet, MakeCharSet("\t "));
}

// Reads tokens until the text is used up, and one more at its end.
std::vector<PString> AllTokens(const PString& text, const CharSet& delims, size_t& position) {
  std::vector<PString> tokens;
  // Overwrites whatever the caller passed; position is a parameter only so that the caller can
  // check where reading ended.
  position = 1;
  // An empty text still yields one token here, as the test comes after the read.
  do {
    tokens.push_back(NextToken(text, position, delims));
  } while (position <= text.size());
  tokens.push_back(NextToken(text, position, delims));
  return tokens;
}

TEST(TextNextToken, EmptyTokenBetweenTwoDelimiters) {
  size_t position = 0;
  std::vector<PString> tokens = AllTokens("a,,b", MakeCharSet(","), position);
  // Position goes 1, 3, 4, 5: the second comma is met at once and gives the empty token. The last
  // "" is the extra read at the end.
  EXPECT_EQ(tokens, (std::vector<PString>{"a", "", "b", ""}));
  EXPECT_EQ(position, 5u);
}

TEST(TextNextToken, StepsOverExactlyOneDelimiter) {
  const PString text = "ab,cd";
  size_t position = 1;
  EXPECT_EQ(NextToken(text, position, MakeCharSet(",")), "ab");
  EXPECT_EQ(position, 4u);
  // Position is one past the delimiter and counts from 1, while the index counts from 0, hence the
  // 2.
  EXPECT_EQ(text[position - 2], ',');  // the delimiter that ended the token
  EXPECT_EQ(NextToken(text, position, MakeCharSet(",")), "cd");
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(NextToken(text, position, MakeCharSet(",")), "");
  EXPECT_EQ(position, 6u);
}

TEST(TextNextToken, BlanksSkippedOnlyWhenTheSetHoldsBlankOrTab) {
  const PString text = "  a b";
  size_t position = 1;
  EXPECT_EQ(NextToken(text, position, MakeCharSet(", ")), "a");
  EXPECT_EQ(NextToken(text, position, MakeCharSet(", ")), "b");
  EXPECT_EQ(position, 6u);

  position = 1;
  // With only a comma in the set, blanks are ordinary characters and stay in the token.
  EXPECT_EQ(NextToken(text, position, MakeCharSet(",")), "  a b");

  // A TAB in the set also skips blanks, and the other way round.
  position = 1;
  // The first blank is no delimiter here, yet it is skipped; otherwise the token would be that
  // blank.
  EXPECT_EQ(NextToken(" \t x", position, MakeCharSet("\t")), "x");
  position = 1;
  EXPECT_EQ(NextToken("\t\t a,b", position, MakeCharSet(", ")), "a");
}

TEST(TextNextToken, BlankDelimitersInARowGiveNoEmptyToken) {
  size_t position = 1;
  const PString text = "a \t  b  ";
  // Only one delimiter is stepped over after "a"; the next call skips the TAB and the remaining
  // blanks before it reads "b".
  EXPECT_EQ(NextToken(text, position, WhitespaceSet), "a");
  EXPECT_EQ(NextToken(text, position, WhitespaceSet), "b");
  EXPECT_EQ(NextToken(text, position, WhitespaceSet), "");
  EXPECT_EQ(position, text.size() + 1);
}

// Time slices are given up by the walks over the outbound, not by the
// reading of a text.
TEST(TextNextToken, GivesUpNoTimeSlice) {
  // The counter is global and other tests may have raised it, so only the difference counts.
  const int readsBefore = DosStub.tickReads;
  size_t position = 1;
  const PString text = "abc,def,ghi";
  // Four calls for three tokens, so that a read at the end of the text is covered too.
  for (int i = 0; i < 4; ++i) NextToken(text, position, MakeCharSet(","));
  EXPECT_EQ(DosStub.tickReads, readsBefore);
}

TEST(TextSkipChars, StopsAtFirstNonMemberAndAtTheEnd) {
  size_t position = 1;
  SkipChars("xxy", position, MakeCharSet("x"));
  EXPECT_EQ(position, 3u);
  // Starting on a character outside the set must leave the position where it is.
  SkipChars("xxy", position, MakeCharSet("x"));
  EXPECT_EQ(position, 3u);
  position = 1;
  SkipChars("xxx", position, MakeCharSet("x"));
  EXPECT_EQ(position, 4u);
  SkipChars("xxx", position, MakeCharSet("x"));
  EXPECT_EQ(position, 4u);
}

TEST(TextLayout, CentrePadCut) {
  EXPECT_EQ(CentreText("abc", 2), "ab");
  EXPECT_EQ(CentreText("", 3), "   ");
  EXPECT_EQ(CentreText("x", 2), "x ");
  EXPECT_EQ(CentreText("ab", 5), " ab  ");
  EXPECT_EQ(CentreText("ab", 6), "  ab  ");
  EXPECT_EQ(CentreText("ab", 0), "");
  // Both paddings cut at the end and keep the first characters, even when the text is aligned
  // right.
  EXPECT_EQ(PadLeft("abcdef", 3), "abc");
  EXPECT_EQ(PadLeft("ab", 4), "  ab");
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  // 255 is the largest width that the uint8_t parameter can hold.
  EXPECT_EQ(PadRight("", 255).size(), 255u);
}

// Every byte value, at every place of a block of eight and in the bytes
// after the last whole block, as a byte at a time upper-cases it.
TEST(TextCase, UpperInPlaceAgreesWithUpperCharForEveryByte) {
  // The sizes cover no bytes, a tail alone, one whole block, a block with a tail of five, and
  // eight blocks.
  for (size_t size : {size_t{0}, size_t{7}, size_t{8}, size_t{13}, size_t{64}}) {
    for (int value = 0; value < 256; ++value) {
      for (size_t at = 0; at < size; ++at) {
        // The filler is a small letter, so the neighbours must change too, and a carry from one
        // byte into the next would show.
        std::string text(size, 'q');
        text[at] = static_cast<char>(value);
        std::string expected = text;
        for (char& c : expected) c = UpperChar(c);
        UpperInPlace(text.data(), text.size());
        // ASSERT ends the test at the first mismatch, where EXPECT could report thousands.
        ASSERT_EQ(text, expected) << "byte " << value << " at " << at << " of " << size;
      }
    }
  }
}

TEST(TextCase, OnlyAsciiLettersChange) {
  // Holds the characters just outside both letter ranges. The first eight bytes go through the
  // block path and the four high ones through the tail; 0xE1 is 'a' with its high bit set.
  const PString mixed = "aZ09@[`{\x80\x9A\xE1\xFF";
  EXPECT_EQ(UpperText(mixed), "AZ09@[`{\x80\x9A\xE1\xFF");
  EXPECT_EQ(LowerText(mixed), "az09@[`{\x80\x9A\xE1\xFF");
  EXPECT_EQ(LowerChar('A'), 'a');
  EXPECT_EQ(LowerChar('Z'), 'z');
  EXPECT_EQ(LowerChar('@'), '@');
  EXPECT_EQ(LowerChar('['), '[');
  EXPECT_EQ(LowerChar('\x8E'), '\x8E');
}

}  // namespace
