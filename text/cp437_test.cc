/*
 * Pins Cp437ToUtf8 in three ways: chosen glyphs with their exact characters, bytes that pass
 * through unchanged, and the UTF-8 form of each byte from 0x80 up.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, ProgramGlyphsBecomeUtf8) {
  EXPECT_EQ(Cp437ToUtf8("\x10"), "\u25BA");
  EXPECT_EQ(Cp437ToUtf8("\x11"), "\u25C4");
  EXPECT_EQ(Cp437ToUtf8("\x80"), "\u00C7");
  EXPECT_EQ(Cp437ToUtf8("\x9E"), "\u20A7");
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(Cp437ToUtf8("\xC4\xB3\xDA\xD9"), "\u2500\u2502\u250C\u2518");
  EXPECT_EQ(Cp437ToUtf8("\xE1"), "\u00DF");
  EXPECT_EQ(Cp437ToUtf8("\xF9\xFA\xFE"), "\u2219\u00B7\u25A0");
  EXPECT_EQ(Cp437ToUtf8("\xFF"), "\u00A0");
}

TEST(Cp437, OtherBytesStayAsTheyAre) {
  // The length is given because the text holds a NUL, where a plain literal would end.
  const std::string plain("A\0\t\r\n\x0F\x12\x1B\x7F", 9);
  EXPECT_EQ(Cp437ToUtf8(plain), plain);
  // The literal is split because "\xB0cd" would be read as one long hexadecimal escape.
  EXPECT_EQ(Cp437ToUtf8("ab\xB0"
                        "cd"),
            "ab\u2591cd");
}

TEST(Cp437, EveryHighByteGivesOneWellFormedCharacter) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string out = Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
    ASSERT_GE(out.size(), 2u) << byte;
    ASSERT_LE(out.size(), 3u) << byte;
    auto lead = static_cast<unsigned char>(out[0]);
    // A lead byte from 0xE0 up announces three bytes, a lower one two.
    EXPECT_EQ(lead >= 0xE0 ? 3u : 2u, out.size()) << byte;
    for (size_t i = 1; i < out.size(); ++i) {
      EXPECT_EQ(static_cast<unsigned char>(out[i]) & 0xC0, 0x80) << byte;
    }
  }
}

}  // namespace
