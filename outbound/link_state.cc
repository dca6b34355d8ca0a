/*
 * Turns the contents and names of a link's state files into values, and mail flavours into bits
 * and back. The two parsers report unusable input by returning false and leave the caller's result
 * untouched then. FlavourText relies on FlavourBit, so the bits are defined in one place.
 */
#include "outbound/link_state.h"

#include <cctype>

#include "outbound/names.h"

bool ParseTryFile(std::string_view bytes, TryRecord& record) {
  if (bytes.size() < 4) return false;
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  record.succeeded = byte(0) | (byte(1) << 8);
  record.failed = byte(2) | (byte(3) << 8);
  record.message.clear();
  if (bytes.size() < 5) return true;
  // The length byte holds the message's length modulo 256: binkd writes
  // the whole message after it, so a message of 256 bytes or more is all
  // that follows; a length that says less than what follows cuts it.
  const size_t length = byte(4);
  std::string_view rest = bytes.substr(5);
  // A 300-byte message has the length byte 44, and 300 modulo 256 is 44, so it is kept whole here
  // and cut only by TryMessageLimit.
  if (rest.size() != length && (rest.size() < 256 || (rest.size() & 0xFF) != length)) {
    rest = rest.substr(0, length);
  }
  record.message = PString(rest.substr(0, TryMessageLimit));
  return true;
}

bool ParseHoldFile(std::string_view text, int64_t& until) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Eighteen digits always fit into int64_t, so the sum below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  until = value;
  return true;
}

StateFile StateFileOfName(std::string_view name) {
  const PString ext = HexBaseExtension(name);
  if (ext == "HLD") return StateFile::Hold;
  if (ext == "TRY") return StateFile::Try;
  if (ext == "BSY") return StateFile::Busy;
  if (ext == "CSY") return StateFile::CallBusy;
  return StateFile::None;
}

uint8_t FlavourBit(char letter) {
  switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'i':
      return 1;
    case 'c':
      return 2;
    case 'd':
      return 4;
    case 'f':
    case 'o':
      return 8;
    case 'h':
      return 16;
    default:
      return 0;
  }
}

PString FlavourText(uint8_t flavours) {
  PString letters;
  // Normal mail comes back as f even when its bit was set from o.
  for (char letter : PString("icdfh")) {
    if ((flavours & FlavourBit(letter)) != 0) letters += letter;
  }
  return letters;
}
