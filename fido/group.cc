/*
 * Decides whether an address falls under a mask or a group of masks. A mask is parsed with
 * wildcards allowed and compared part by part. A group folds its masks into one running answer, so
 * the last mask that matches the address decides, and with no match the answer is false.
 */
#include "fido/group.h"

#include <cstdint>

const CharSet ExcludePrefixSet = MakeCharSet("!~");

namespace {

// A negative mask part is an upper bound: -m, formed in 32 bits so that
// -32768 gives 32768.
bool PartMatches(int16_t part, int16_t maskPart) {
  if (maskPart < 0) return int32_t{part} <= -int32_t{maskPart};
  return part == maskPart;
}

}  // namespace

bool MatchAddressMask(const FidoAddress& address, const PString& mask) {
  FidoAddress m;
  // A mask with an invalid part matches nothing, so as an exclusion it removes nothing.
  if (ParseAddress(mask, m, false) != 0) return false;
  return PartMatches(address.zone, m.zone) && PartMatches(address.net, m.net) && PartMatches(address.node, m.node) &&
         PartMatches(address.point, m.point);
}

bool MatchAddressGroup(const FidoAddress& address, const PString& group) {
  bool result = false;
  size_t position = 1;
  while (position <= group.size()) {
    PString token = NextToken(group, position, WhitespaceSet);
    // An empty token has no first character to test for a prefix.
    if (token.empty()) continue;
    if (InSet(ExcludePrefixSet, token[0])) {
      result = result && !MatchAddressMask(address, token.substr(1));
    } else {
      result = result || MatchAddressMask(address, token);
    }
  }
  return result;
}
