#include "fido/address.h"

const CharSet ZoneDelims = MakeCharSet(":");
const CharSet NetDelims = MakeCharSet("/");
const CharSet NodeDelims = MakeCharSet(".");
const CharSet PointDelims = MakeCharSet(std::string_view("\0@", 2));

int16_t WildcardCode(const PString& text) {
  int32_t v = 1;
  for (char c : text) {
    if (c == '?' && v < 10000) {
      v *= 10;
    } else if (c == '*') {
      v = 10001;
    } else {
      v = 1;
      break;
    }
  }
  if (v > 1) --v;
  if (v == 10000) v = 32767;
  return static_cast<int16_t>(-v);
}

namespace {

// A wildcard code, or else the number that the text holds, low 16 bits.
int16_t PartValue(const PString& token) {
  int16_t code = WildcardCode(token);
  if (code == PartInvalid) {
    code = static_cast<int16_t>(static_cast<uint16_t>(ParseNumber(token)));
  }
  return code;
}

bool Flagged(int16_t part, bool rejectWildcards) {
  return rejectWildcards ? part < 0 : part == PartInvalid;
}

}  // namespace

AddressFlags ParseAddress(const PString& text, FidoAddress& address, bool rejectWildcards) {
  PString work = text;
  if (work.find('.') == PString::npos) work += ".0";

  size_t position = 1;
  address.zone = PartValue(NextToken(work, position, ZoneDelims));
  address.net = PartValue(NextToken(work, position, NetDelims));
  address.node = PartValue(NextToken(work, position, NodeDelims));
  address.point = PartValue(NextToken(work, position, PointDelims));

  AddressFlags flags = 0;
  if (Flagged(address.zone, rejectWildcards)) flags |= BadZone;
  if (Flagged(address.net, rejectWildcards)) flags |= BadNet;
  if (Flagged(address.node, rejectWildcards)) flags |= BadNode;
  if (Flagged(address.point, rejectWildcards)) flags |= BadPoint;
  return flags;
}

PString PartText(int16_t part) {
  if (part < -9999) return "*";
  if (part < -999) return "????";
  if (part < -99) return "???";
  if (part < -9) return "??";
  if (part < 0) return "?";
  return DecimalText(part, 1);
}

PString AddressText(const FidoAddress& address, bool alwaysShowPoint) {
  PString text = PartText(address.zone) + ":" + PartText(address.net) + "/" + PartText(address.node);
  if (address.point != 0 || alwaysShowPoint) text += "." + PartText(address.point);
  return text;
}

