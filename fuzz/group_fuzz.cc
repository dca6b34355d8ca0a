// Address masks and address groups.
//
// The input is a group text. It is tested against the addresses that its
// first masks name, a few fixed addresses, and one address of raw parts
// from its first eight bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fido/group.h"
#include "fuzz/fuzz_support.h"

namespace {

// The masks of a group: runs of text between blanks and TABs.
std::vector<PString> GroupMasks(const PString& group) {
  std::vector<PString> masks;
  PString mask;
  for (char c : group) {
    if (c == ' ' || c == '\t') {
      if (!mask.empty()) masks.push_back(mask);
      mask.clear();
    } else {
      mask += c;
    }
  }
  if (!mask.empty()) masks.push_back(mask);
  return masks;
}

bool IsExclusion(const PString& mask) {
  return mask[0] == '!' || mask[0] == '~';
}

// The group as its masks say from left to right: an inclusion adds the
// addresses that it matches, an exclusion takes them out again.
bool GroupModel(const FidoAddress& address, const std::vector<PString>& masks) {
  bool result = false;
  for (const PString& mask : masks) {
    if (IsExclusion(mask)) {
      if (MatchAddressMask(address, mask.substr(1))) result = false;
    } else {
      if (MatchAddressMask(address, mask)) result = true;
    }
  }
  return result;
}

void CheckAddress(const FidoAddress& address, const PString& group, const std::vector<PString>& masks) {
  bool member = MatchAddressGroup(address, group);
  Require(member == GroupModel(address, masks), "a group is its masks taken from left to right");
  bool anyInclusion = false;
  for (const PString& mask : masks) anyInclusion = anyInclusion || !IsExclusion(mask);
  if (!anyInclusion) Require(!member, "a group without an inclusion matches nothing");

  Require(MatchAddressMask(address, "*:*/*.*"), "*:*/*.* matches every address");
  Require(MatchAddressGroup(address, " \t*:*/*.* \t"), "blanks and TABs around a mask do not matter");
  Require(!MatchAddressGroup(address, "*:*/*.* !*:*/*.*"), "an exclusion takes out what came before");
  bool concrete = address.zone >= 0 && address.net >= 0 && address.node >= 0 && address.point >= 0;
  if (concrete) {
    Require(MatchAddressMask(address, AddressText(address, true)), "an address matches its own text");
    Require(MatchAddressMask(address, AddressText(address, false)), "an address matches its own text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PString group(reinterpret_cast<const char*>(data), size);
  std::vector<PString> masks = GroupMasks(group);

  std::vector<FidoAddress> addresses = {
      {0, 0, 0, 0}, {2, 5020, 52, 0}, {1, 23, 45, 6}, {32767, 32767, 32767, 32767}, {-1, -1, -1, -1}};
  addresses.push_back(
      {InputWord(data, size, 0), InputWord(data, size, 2), InputWord(data, size, 4), InputWord(data, size, 6)});
  // The masks' own addresses, as many as keep a run quick.
  constexpr size_t NamedLimit = 16;
  for (size_t i = 0; i < masks.size() && i < NamedLimit; ++i) {
    const PString& mask = masks[i];
    FidoAddress named;
    ParseAddress(IsExclusion(mask) ? mask.substr(1) : mask, named, false);
    addresses.push_back(named);
  }
  for (const FidoAddress& address : addresses) CheckAddress(address, group, masks);
  return 0;
}
