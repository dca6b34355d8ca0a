/*
 * Plain byte-wise text routines with no mutable state of their own: results come back as new
 * strings, except where UpperInPlace rewrites its buffer and where SkipChars and NextToken move
 * the caller's reading position. The two number readers differ in strictness: ParseHex turns
 * whatever bytes it gets into a value, while ParseNumber rejects a text that is not wholly a
 * number. SameUpperText and UpperHash both fold letters through UpperChar, so they must change
 * together, or equal texts would stop hashing alike.
 */
#include "text/text.h"

#include <cstring>
#include <limits>

CharSet MakeCharSet(std::string_view members) {
  CharSet set;
  // The cast keeps bytes from 0x80 up in the range 128 to 255; as a signed char, 0xFF would turn
  // into a huge index and set() would throw.
  for (char c : members) set.set(static_cast<unsigned char>(c));
  return set;
}

const CharSet WhitespaceSet = MakeCharSet("\t ");

PString FormatSize(int64_t value) {
  // No caller passes a negative size; it shows like an empty column.
  if (value < 0) return "- ";

  // Units of 1024: a 64-bit value needs at most four divisions.
  static const char* const units[] = {" ", "k", "M", "G", "T"};
  size_t divisions = 0;
  // Stopping at nine digits means two commas suffice. 1,000,000,000 becomes 976,562 and shows as
  // "976,562k"; the remainder is dropped.
  while (value > 999'999'999) {
    value /= 1024;
    ++divisions;
  }

  PString text = units[divisions];
  int placed = 0;
  do {
    if (placed == 3 || placed == 6) text.insert(text.begin(), ',');
    text.insert(text.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
    ++placed;
  } while (value != 0);

  // These match undivided sizes only, since a divided value is at least 976,562.
  if (text == "0 ") return "- ";
  if (text == "60 ") return "* ";
  return text;
}

int32_t ParseHex(const PString& text) {
  uint32_t value = 0;
  for (char c : text) {
    uint8_t code = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Arithmetic is modulo 256: 'a' folds to 65, gives 17 here, and the next line takes off the
    // seven codes between '9' and 'A' to leave 10.
    uint8_t digit = static_cast<uint8_t>(code - 48);
    if (digit > 9) digit = static_cast<uint8_t>(digit - 7);
    value = value * 16 + digit;
  }
  return static_cast<int32_t>(value);
}

PString HexText(uint32_t value, uint8_t minDigits) {
  static const char digits[] = "0123456789ABCDEF";
  PString text;
  do {
    // The loop body runs before the test, so 0 still gives one digit when minDigits is 0.
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0 || text.size() < minDigits);
  return text;
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The whole text as one number; false when it is none.
bool ConvertNumber(const PString& text, int32_t& result) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Ends an empty text, one of blanks alone and a lone sign; past this point at least one
  // character remains.
  if (i >= text.size()) return false;

  if (text[i] == '$') {
    ++i;
    size_t count = text.size() - i;
    // Leading zeros count towards the eight digits too.
    if (count == 0 || count > 8) return false;
    uint32_t pattern = 0;
    for (; i < text.size(); ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0) return false;
      pattern = pattern * 16 + static_cast<uint32_t>(digit);
    }
    // Unsigned negation wraps without overflow: "-$10" gives 0xFFFFFFF0, which is -16.
    if (negative) pattern = 0u - pattern;
    result = static_cast<int32_t>(pattern);
    return true;
  }

  // Decimal: accumulate the magnitude and test it against the signed range.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // Testing after each digit keeps the 64-bit magnitude from overflowing, however long the text
    // is.
    if (magnitude > limit) return false;
  }
  result = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

// A caller cannot tell a bad text from a valid "-1", as both return -1.
int32_t ParseNumber(const PString& text) {
  int32_t result = 0;
  if (!ConvertNumber(text.empty() ? PString("-1") : text, result)) return -1;
  return result;
}

PString DecimalText(int64_t value, uint8_t minWidth) {
  PString text = std::to_string(value);
  while (text.size() < minWidth) text.insert(text.begin(), '0');
  return text;
}

namespace {

// Refusing position 0 as well keeps text[position - 1] from wrapping below the start.
bool AtCharacter(const PString& text, size_t position) {
  return position >= 1 && position <= text.size();
}

}  // namespace

void SkipChars(const PString& text, size_t& position, const CharSet& set) {
  while (AtCharacter(text, position) && InSet(set, text[position - 1])) ++position;
}

PString NextToken(const PString& text, size_t& position, const CharSet& delimiters) {
  PString token;
  if (InSet(delimiters, ' ') || InSet(delimiters, '\t')) SkipChars(text, position, WhitespaceSet);
  while (AtCharacter(text, position) && !InSet(delimiters, text[position - 1])) {
    token += text[position - 1];
    ++position;
  }
  // At the end of the text nothing is stepped over, so further calls return an empty token and
  // leave position at length + 1.
  if (AtCharacter(text, position)) ++position;
  return token;
}

PString CentreText(const PString& text, uint8_t width) {
  PString result = text.substr(0, width);
  // Blanks go right first, then left, so an odd one ends up on the right: "ab" in width 5 gives "
  // ab  ".
  while (result.size() < width) {
    result += ' ';
    if (result.size() < width) result.insert(result.begin(), ' ');
  }
  return result;
}

PString PadRight(const PString& text, uint8_t width) {
  PString result = text.substr(0, width);
  // The cut above keeps the size within width, so this subtraction cannot wrap.
  result.append(width - result.size(), ' ');
  return result;
}

PString PadLeft(const PString& text, uint8_t width) {
  PString result = text.substr(0, width);
  result.insert(0, width - result.size(), ' ');
  return result;
}

char LowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

PString LowerText(const PString& text) {
  PString result = text;
  for (char& c : result) c = LowerChar(c);
  return result;
}

void UpperInPlace(char* text, size_t size) {
  constexpr uint64_t Ones = 0x0101010101010101ull;
  size_t at = 0;
  // Eight bytes at a time: a byte is a small letter where its low seven
  // bits lie from 'a' to 'z' and its high bit is clear. The sums test the
  // seven bits of every byte at once (none carries into the next byte),
  // and the letters lose the 0x20 bit.
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    // memcpy allows text at any alignment.
    std::memcpy(&word, text + at, 8);
    const uint64_t low = word & (0x7F * Ones);
    // 'a' (0x61) plus 0x1F reaches 0x80, while the character before it stops at 0x7F. Likewise
    // below, 'z' plus 5 stays at 0x7F and '{' reaches 0x80.
    const uint64_t fromA = low + (0x80 - 'a') * Ones;
    const uint64_t beyondZ = low + (0x80 - 'z' - 1) * Ones;
    // Testing ~word excludes bytes such as 0xE1, whose low seven bits look like 'a'.
    const uint64_t small = fromA & ~beyondZ & ~word & (0x80 * Ones);
    // Shifting the 0x80 marker by two gives 0x20, so 0x61 becomes 0x41.
    word ^= small >> 2;
    std::memcpy(text + at, &word, 8);
  }
  for (; at < size; ++at) text[at] = UpperChar(text[at]);
}

PString UpperText(const PString& text) {
  PString result = text;
  UpperInPlace(result.data(), result.size());
  return result;
}

bool SameUpperText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

uint64_t UpperHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    // Without the unsigned cast, a signed byte from 0x80 up would spread its sign over the upper
    // bits of the hash.
    hash ^= static_cast<unsigned char>(UpperChar(c));
    hash *= 1099511628211ull;
  }
  // Mixes the high half into the low one, so the result differs from the bare FNV-1a value.
  return hash ^ (hash >> 32);
}
