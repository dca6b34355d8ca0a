// Text primitives: size text, hexadecimal and decimal conversion, the
// character-set tokenizer, fixed-width layout and ASCII case mapping.
//
// Texts are byte strings in code page 437. Reading positions count from 1;
// a position of length + 1 means that the text is used up.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using PString = std::string;
using CharSet = std::bitset<256>;

// The longest text that the program shows in a fixed place (the error line).
inline constexpr size_t ShownTextLimit = 255;

CharSet MakeCharSet(std::string_view members);
inline bool InSet(const CharSet& set, char c) {
  return set.test(static_cast<unsigned char>(c));
}

// {TAB, blank}: the blanks that NextToken skips, and the mask separator of
// address groups.
extern const CharSet WhitespaceSet;

// Size column text: digits with thousands separators, then a blank or a
// unit letter ("k", "M", "G", "T"). 0 shows as "- " and 60 as "* ".
PString FormatSize(int64_t value);

// The 32-bit value of a hexadecimal stretch; characters are not checked.
int32_t ParseHex(const PString& text);
// Upper-case hexadecimal digits of the unsigned value, at least minDigits.
PString HexText(uint32_t value, uint8_t minDigits);
// A decimal or "$"-hexadecimal number; -1 for an empty or bad text.
int32_t ParseNumber(const PString& text);
// Decimal text, "0"-padded in front to minWidth.
PString DecimalText(int64_t value, uint8_t minWidth);

// Advances position over the characters of set.
void SkipChars(const PString& text, size_t& position, const CharSet& set);
// The token from position up to the next delimiter; steps over that one
// delimiter. Leading blanks and TABs are skipped when the set holds either.
PString NextToken(const PString& text, size_t& position, const CharSet& delimiters);

PString CentreText(const PString& text, uint8_t width);
PString PadRight(const PString& text, uint8_t width);
PString PadLeft(const PString& text, uint8_t width);

char LowerChar(char c);
PString LowerText(const PString& text);
PString UpperText(const PString& text);
// An ASCII letter in upper case; any other character as it is.
inline char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
// Upper-cases the ASCII letters of size bytes where they are.
void UpperInPlace(char* text, size_t size);
// Whether the texts are the same but for the case of their ASCII letters.
bool SameUpperText(std::string_view a, std::string_view b);
// FNV-1a of the text with its ASCII letters upper-cased: texts that are the
// same but for the case of their letters hash alike.
uint64_t UpperHash(std::string_view text);
