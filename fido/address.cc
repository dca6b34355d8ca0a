#include "fido/address.h"

#include <algorithm>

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

struct Part {
  int16_t value = PartInvalid;
  bool tooLarge = false;  // a number above 32767
};

// A wildcard code, or else the number that the text holds, low 16 bits.
Part PartValue(const PString& token) {
  Part part;
  part.value = WildcardCode(token);
  if (part.value == PartInvalid) {
    int32_t number = ParseNumber(token);
    part.value = static_cast<int16_t>(static_cast<uint16_t>(number));
    part.tooLarge = number > INT16_MAX;
  }
  return part;
}

// A concrete address takes no wildcard and no number above 32767, whose
// low bits would name another node (65636 is 100); a mask keeps its bounds.
bool Flagged(Part part, bool rejectWildcards) {
  return rejectWildcards ? part.value < 0 || part.tooLarge : part.value == PartInvalid;
}

}  // namespace

AddressFlags ParseAddress(const PString& text, FidoAddress& address, bool rejectWildcards) {
  // An address without a point gets point 0, in front of a domain that
  // may follow the node.
  PString work = text;
  const size_t domain = std::min(work.find('@'), work.size());
  if (work.find('.') >= domain) work.insert(domain, ".0");

  size_t position = 1;
  const Part zone = PartValue(NextToken(work, position, ZoneDelims));
  const Part net = PartValue(NextToken(work, position, NetDelims));
  const Part node = PartValue(NextToken(work, position, NodeDelims));
  const Part point = PartValue(NextToken(work, position, PointDelims));
  address = FidoAddress{zone.value, net.value, node.value, point.value};

  AddressFlags flags = 0;
  if (Flagged(zone, rejectWildcards)) flags |= BadZone;
  if (Flagged(net, rejectWildcards)) flags |= BadNet;
  if (Flagged(node, rejectWildcards)) flags |= BadNode;
  if (Flagged(point, rejectWildcards)) flags |= BadPoint;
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

namespace {

PString UnsignedPartText(int16_t part) {
  return DecimalText(static_cast<uint16_t>(part), 1);
}

}  // namespace

PString UnsignedAddressText(const FidoAddress& address) {
  PString text =
      UnsignedPartText(address.zone) + ":" + UnsignedPartText(address.net) + "/" + UnsignedPartText(address.node);
  if (address.point != 0) text += "." + UnsignedPartText(address.point);
  return text;
}
