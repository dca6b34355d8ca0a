// FidoNet addresses with wildcard parts: parsing, text and order.
#pragma once

#include <cstdint>

#include "text/text.h"

// zone:net/node.point; 0..32767 are concrete numbers, negative values are
// wildcard codes.
struct FidoAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// Wildcard codes of an address part.
inline constexpr int16_t PartAny = -32767;      // "*"
inline constexpr int16_t PartUpTo9999 = -9999;  // "????"
inline constexpr int16_t PartUpTo999 = -999;    // "???"
inline constexpr int16_t PartUpTo99 = -99;      // "??"
inline constexpr int16_t PartUpTo9 = -9;        // "?"
inline constexpr int16_t PartInvalid = -1;      // no number, no pattern

// One bit per doubtful part; 0 means the address is acceptable.
using AddressFlags = uint8_t;
inline constexpr AddressFlags BadZone = 0x80;
inline constexpr AddressFlags BadNet = 0x40;
inline constexpr AddressFlags BadNode = 0x20;
inline constexpr AddressFlags BadPoint = 0x10;

extern const CharSet ZoneDelims;   // {':'}
extern const CharSet NetDelims;    // {'/'}
extern const CharSet NodeDelims;   // {'.'}
extern const CharSet PointDelims;  // {NUL, '@'}

// Always stores what it read. With rejectWildcards every negative part is
// flagged, otherwise only PartInvalid parts.
AddressFlags ParseAddress(const PString& text, FidoAddress& address, bool rejectWildcards);
int16_t WildcardCode(const PString& text);
PString PartText(int16_t part);
PString AddressText(const FidoAddress& address, bool alwaysShowPoint);
// The address with each part's 16 bits as a number from 0 to 65535 and
// the point left out when it is 0: the text of a concrete address, for the
// reports that programs read. A flow file's name gives net and node as
// four hexadecimal digits each, so a link's part may be 32768 or more,
// which AddressText shows as a wildcard; here no two addresses share a text.
PString UnsignedAddressText(const FidoAddress& address);
