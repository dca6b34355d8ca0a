// Address texts: parsing in both modes, the text of an address and
// wildcard codes.
//
// The input is an address text; its first 24 bytes also give three
// addresses of raw 16-bit parts, so that the text routines see
// every part value, wildcard codes and odd negatives included.
#include <cstddef>
#include <cstdint>

#include "fido/address.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsWildcardCode(int16_t code) {
  return code == PartAny || code == PartUpTo9999 || code == PartUpTo999 || code == PartUpTo99 || code == PartUpTo9;
}

bool HasNegativePart(const FidoAddress& a) {
  return a.zone < 0 || a.net < 0 || a.node < 0 || a.point < 0;
}

// The flags of the parts that are below 0, or that equal PartInvalid.
AddressFlags PartFlags(const FidoAddress& a, bool invalidOnly) {
  AddressFlags flags = 0;
  const int16_t parts[] = {a.zone, a.net, a.node, a.point};
  const AddressFlags bits[] = {BadZone, BadNet, BadNode, BadPoint};
  for (int i = 0; i < 4; ++i) {
    if (invalidOnly ? parts[i] == PartInvalid : parts[i] < 0) flags |= bits[i];
  }
  return flags;
}

// A parsed address, once in each mode: the same parts either way, and the
// flags are the negative parts (and too large numbers), or exactly the
// invalid ones.
void CheckParse(const PString& text) {
  FidoAddress strict;
  FidoAddress loose;
  AddressFlags strictFlags = ParseAddress(text, strict, true);
  AddressFlags looseFlags = ParseAddress(text, loose, false);
  Require(strict == loose, "the mode does not change the parts that are read");
  // A concrete address also refuses numbers above 32767, which keep their
  // low 16 bits and may read as 0 or more.
  const AddressFlags negative = PartFlags(strict, false);
  Require((strictFlags & negative) == negative, "rejectWildcards flags every negative part");
  Require((strictFlags & ~negative & looseFlags) == 0, "a part flagged for its size is no invalid part");
  Require(looseFlags == PartFlags(loose, true), "without rejectWildcards only invalid parts are flagged");

  if (strictFlags == 0) {
    for (bool alwaysShowPoint : {false, true}) {
      FidoAddress again;
      Require(ParseAddress(AddressText(strict, alwaysShowPoint), again, true) == 0,
              "the text of an accepted address is accepted");
      Require(again == strict, "the text of an accepted address reads back as the same address");
    }
  }
}

// Every address has a text that parses without flags, as a mask does, and
// whose own text is the same: the text shows each part by its bucket.
void CheckText(const FidoAddress& address) {
  PString shown = AddressText(address, true);
  for (bool alwaysShowPoint : {false, true}) {
    FidoAddress again;
    Require(ParseAddress(AddressText(address, alwaysShowPoint), again, false) == 0, "an address text parses as a mask");
    Require(AddressText(again, true) == shown, "an address text is its own text");
    if (!HasNegativePart(address)) Require(again == address, "a concrete address reads back unchanged");
  }
  Require((AddressText(address, false) == shown) == (address.point != 0),
          "the point shows exactly when it is not 0 or asked for");

  for (int16_t part : {address.zone, address.net, address.node, address.point}) {
    PString text = PartText(part);
    if (part >= 0) {
      Require(ParseNumber(text) == part, "a concrete part shows as its number");
    } else {
      int16_t code = WildcardCode(text);
      Require(IsWildcardCode(code), "a negative part shows as a wildcard pattern");
      Require(PartText(code) == text, "a wildcard pattern shows as itself");
    }
  }
}

FidoAddress RawAddress(const uint8_t* data, size_t size, size_t offset) {
  FidoAddress a;
  a.zone = InputWord(data, size, offset);
  a.net = InputWord(data, size, offset + 2);
  a.node = InputWord(data, size, offset + 4);
  a.point = InputWord(data, size, offset + 6);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PString text(reinterpret_cast<const char*>(data), size);
  CheckParse(text);

  int16_t code = WildcardCode(text);
  Require(code == PartInvalid || IsWildcardCode(code), "WildcardCode answers a code or PartInvalid");
  if (code != PartInvalid) Require(WildcardCode(PartText(code)) == code, "a code's text has that code");

  FidoAddress parsed;
  ParseAddress(text, parsed, false);
  FidoAddress first = RawAddress(data, size, 0);
  FidoAddress second = RawAddress(data, size, 8);
  FidoAddress third = RawAddress(data, size, 16);
  for (const FidoAddress& a : {parsed, first, second, third}) CheckText(a);
  return 0;
}
