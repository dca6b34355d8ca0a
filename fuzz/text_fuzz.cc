// The text primitives: the tokenizer over any delimiter set, the number
// conversions, the size text, the fixed-width layout, case mapping and the
// code page 437 translation.
//
// Input layout: byte 0 a width, bytes 1 to 8 a 64-bit value (little
// endian), byte 9 the count (0 to 15) of the delimiter bytes that follow,
// then the text. Missing bytes count as 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "text/cp437.h"
#include "text/text.h"

namespace {

constexpr size_t HeaderSize = 10;

uint8_t InputByte(const uint8_t* data, size_t size, size_t offset) {
  return offset < size ? data[offset] : 0;
}

bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}

// NextToken from position 1 to the end: each call reads the skipped
// blanks, the token and one delimiter, and the calls together read the
// text exactly once.
void CheckTokens(const PString& text, const CharSet& delimiters) {
  bool skipsBlanks = InSet(delimiters, ' ') || InSet(delimiters, '\t');
  size_t position = 1;
  while (position <= text.size()) {
    size_t start = position;
    PString token = NextToken(text, position, delimiters);
    Require(position > start && position <= text.size() + 1, "NextToken moves on within the text");
    for (char c : token) Require(!InSet(delimiters, c), "a token holds no delimiter");

    PString read = text.substr(start - 1, position - start);
    size_t blanks = 0;
    while (skipsBlanks && blanks < read.size() && IsBlankOrTab(read[blanks])) ++blanks;
    Require(read.compare(blanks, token.size(), token) == 0, "the token is the text behind the blanks");
    size_t rest = read.size() - blanks - token.size();
    Require(rest == 1 ? InSet(delimiters, read.back()) : rest == 0 && position == text.size() + 1,
            "a token ends at one delimiter or at the end of the text");
  }
  size_t end = text.size() + 1;
  Require(NextToken(text, end, delimiters).empty() && end == text.size() + 1, "a used-up text gives empty tokens");

  size_t skipped = 1;
  SkipChars(text, skipped, delimiters);
  for (size_t i = 1; i < skipped; ++i) Require(InSet(delimiters, text[i - 1]), "SkipChars passes set members only");
  Require(skipped == text.size() + 1 || !InSet(delimiters, text[skipped - 1]), "SkipChars stops at a non-member");
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number conversion written out separately: blanks, a sign, then one
// to eight hexadecimal digits behind '$' or decimal digits in range.
int32_t NumberModel(const PString& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == PString::npos) return -1;
  bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == text.size()) return -1;
  if (text[i] == '$') {
    PString digits = text.substr(i + 1);
    if (digits.empty() || digits.size() > 8) return -1;
    for (char c : digits) {
      if (HexValue(c) < 0) return -1;
    }
    uint32_t value = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    return static_cast<int32_t>(negative ? 0u - value : value);
  }
  PString digits = text.substr(i);
  for (char c : digits) {
    if (!IsDecimalDigit(c)) return -1;
  }
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.size() > 10) return -1;
  int64_t magnitude = digits.empty() ? 0 : std::stoll(digits);
  if (magnitude > (negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1)) return -1;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void CheckNumbers(const PString& text, int64_t value, uint8_t width) {
  Require(ParseNumber(text) == NumberModel(text), "ParseNumber reads decimal and $-hexadecimal numbers");
  ParseHex(text);

  auto narrow = static_cast<int32_t>(value);
  auto pattern = static_cast<uint32_t>(value);
  uint8_t digits = width % 9;
  PString hex = HexText(pattern, digits);
  Require(hex.size() >= digits && hex.size() >= 1 && hex.size() <= 8, "HexText gives one to eight digits");
  Require(ParseHex(hex) == static_cast<int32_t>(pattern), "ParseHex reads what HexText writes");
  Require(ParseNumber("$" + hex) == static_cast<int32_t>(pattern), "ParseNumber reads $-hexadecimal");
  // Zeros in front of a minus sign make no number.
  PString decimal = DecimalText(narrow, width);
  if (narrow >= 0 || decimal[0] == '-')
    Require(ParseNumber(decimal) == narrow, "ParseNumber reads what DecimalText writes");
  Require(DecimalText(value, width).size() >= width, "DecimalText fills to the width");

  // Hexadecimal digits alone: ParseHex keeps the low 32 bits.
  uint32_t model = 0;
  bool allHex = true;
  for (char c : text) {
    int digit = HexValue(c);
    allHex = allHex && digit >= 0;
    model = model * 16 + static_cast<uint32_t>(digit);
  }
  if (allHex) Require(ParseHex(text) == static_cast<int32_t>(model), "ParseHex reads hexadecimal digits");
}

// Digits in groups of three, then a blank or a unit letter; the number is
// the value in the unit, the smallest unit in which it has nine digits.
void CheckSize(int64_t value) {
  PString text = FormatSize(value);
  if (value <= 0) {
    Require(text == "- ", "an empty or negative size shows as \"- \"");
    return;
  }
  if (value == 60) {
    Require(text == "* ", "60 shows as \"* \"");
    return;
  }
  Require(text.size() >= 2 && text.size() <= 12, "a size text has 2 to 12 characters");
  static const PString units = " kMGT";
  size_t unit = units.find(text.back());
  Require(unit != PString::npos, "a size text ends in a blank or a unit letter");
  PString number = text.substr(0, text.size() - 1);
  PString plain;
  for (size_t i = 0; i < number.size(); ++i) {
    bool commaPlace = (number.size() - i) % 4 == 0;
    Require(commaPlace ? number[i] == ',' && i > 0 : IsDecimalDigit(number[i]),
            "digits are grouped by three with commas");
    if (!commaPlace) plain += number[i];
  }
  Require(plain.size() <= 9 && (plain.size() == 1 || plain[0] != '0'), "at most nine digits, no leading 0");
  Require(std::stoll(plain) == value >> (10 * unit), "the number is the value in its unit");
  if (unit > 0) Require((value >> (10 * (unit - 1))) > 999'999'999, "the unit is the smallest that fits");
}

void CheckLayout(const PString& text, uint8_t width) {
  PString kept = text.substr(0, width);
  PString blanks(width - kept.size(), ' ');
  Require(PadRight(text, width) == kept + blanks, "PadRight keeps the start and fills on the right");
  Require(PadLeft(text, width) == blanks + kept, "PadLeft keeps the start and fills on the left");
  PString centred = CentreText(text, width);
  size_t left = blanks.size() / 2;
  Require(centred == PString(left, ' ') + kept + PString(blanks.size() - left, ' '),
          "CentreText puts the odd blank on the right");
}

void CheckCase(const PString& text) {
  PString upper = UpperText(text);
  PString lower = LowerText(text);
  Require(upper.size() == text.size() && lower.size() == text.size(), "case mapping keeps the length");
  Require(UpperText(lower) == upper && LowerText(upper) == lower, "case mapping is consistent");
  for (size_t i = 0; i < text.size(); ++i) {
    bool letter = (text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z');
    if (!letter) Require(upper[i] == text[i] && lower[i] == text[i], "only ASCII letters change case");
    Require(LowerChar(text[i]) == lower[i], "LowerChar agrees with LowerText");
  }
}

// The code point that a valid UTF-8 text holds, or -1.
long SingleCodePoint(const std::string& bytes) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() == 1 && b(0) < 0x80) return b(0);
  if (bytes.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
    long code = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return code >= 0x80 ? code : -1;
  }
  if (bytes.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    long code = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return code >= 0x800 && (code < 0xD800 || code > 0xDFFF) ? code : -1;
  }
  return -1;
}

// Each byte alone: one shortest-form code point, distinct for every
// byte; ASCII stays itself except the two triangles 0x10 and 0x11.
std::vector<std::string> ByteGlyphs() {
  std::vector<std::string> glyphs(256);
  std::vector<long> codes;
  for (int byte = 0; byte < 256; ++byte) {
    std::string& glyph = glyphs[static_cast<size_t>(byte)];
    glyph = Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
    long code = SingleCodePoint(glyph);
    Require(code >= 0, "each byte becomes one code point");
    bool kept = byte < 0x80 && byte != 0x10 && byte != 0x11;
    Require(kept ? code == byte : code >= 0xA0, "ASCII stays, the rest becomes a glyph");
    for (long other : codes) Require(other != code, "no two bytes share a glyph");
    codes.push_back(code);
  }
  return glyphs;
}

void CheckCp437(const PString& text) {
  static const std::vector<std::string> glyphs = ByteGlyphs();
  std::string expected;
  for (char c : text) expected += glyphs[static_cast<unsigned char>(c)];
  Require(Cp437ToUtf8(text) == expected, "a text translates byte by byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t width = InputByte(data, size, 0);
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits |= uint64_t{InputByte(data, size, 1 + i)} << (8 * i);
  auto value = static_cast<int64_t>(bits);
  size_t delimiterCount = InputByte(data, size, 9) & 15;
  size_t textStart = HeaderSize + delimiterCount;
  CharSet delimiters;
  for (size_t i = HeaderSize; i < textStart; ++i) delimiters.set(InputByte(data, size, i));
  PString text =
      size > textStart ? PString(reinterpret_cast<const char*>(data) + textStart, size - textStart) : PString();

  CheckTokens(text, delimiters);
  CheckTokens(text, WhitespaceSet);
  CheckNumbers(text, value, width);
  CheckSize(value);
  CheckSize(value & 0xFFFFFFFFFF);  // sizes that files have
  CheckLayout(text, width);
  CheckCase(text);
  CheckCp437(text);
  return 0;
}
