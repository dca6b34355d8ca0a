// The file-name wildcard test and the name tests built on it.
//
// The input is a mask, a line feed and a name; without a line feed it is
// both the mask and the name.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "outbound/names.h"

namespace {

bool IsDotEntry(const PString& name) {
  return name == "." || name == "..";
}

// The text after the first dot, and whether there is one.
bool Extension(const PString& name, PString& extension) {
  size_t dot = name.find('.');
  if (dot == PString::npos) return false;
  extension = name.substr(dot + 1);
  return true;
}

// The outbound's names by their extension, for names that hold no '*'
// (a '*' in a name meets a '*' of the mask as a letter would).
void CheckEntryKinds(const PString& name) {
  if (name.find('*') != PString::npos || IsDotEntry(name)) return;
  PString extension;
  bool dotted = Extension(name, extension);
  PString upper = UpperText(extension);

  static const char* const days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  bool dayExtension = false;
  if (dotted && (upper.size() == 2 || upper.size() == 3)) {
    for (const char* day : days) dayExtension = dayExtension || upper.compare(0, 2, day) == 0;
  }
  Require(IsBundleName(name) == dayExtension,
          "a bundle is a name whose extension is a day and at most one more character");

  bool flowExtension = dotted && upper.size() == 3 && upper.compare(1, 2, "LO") == 0;
  Require(MatchFileName(FlowFileMask, name) == flowExtension, "a flow file has the extension ?LO");
  bool netmailExtension = dotted && upper.size() == 3 && upper.compare(1, 2, "UT") == 0;
  Require(MatchFileName(NetmailPacketMask, name) == netmailExtension, "a netmail packet has the extension ?UT");
  bool tmailExtension = dotted && (upper.size() == 2 || upper.size() == 3) && upper.compare(0, 2, "PK") == 0;
  Require(MatchFileName(TmailPacketMask, name) == tmailExtension, "a T-Mail packet has the extension PK?");

  // The walk's "*.*" lists every such name but those with a dot right
  // behind the first one, which finds no second dot in the mask.
  bool doubleDot = dotted && !extension.empty() && extension[0] == '.' && extension.size() > 1;
  Require(MatchFileName("*.*", name) == !doubleDot, "*.* takes every name without a dot after the first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PString input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  PString mask = split == PString::npos ? input : input.substr(0, split);
  PString name = split == PString::npos ? input : input.substr(split + 1);

  bool matches = MatchFileName(mask, name);
  if (IsDotEntry(name)) Require(!matches, "\".\" and \"..\" never match");
  Require(MatchFileName(UpperText(mask), LowerText(name)) == matches, "letter case does not matter");
  Require(MatchFileName(LowerText(mask), UpperText(name)) == matches, "letter case does not matter");
  Require(MatchFileName(name, name) == !IsDotEntry(name), "a name matches itself as a mask");
  Require(MatchFileName(mask, mask) == !IsDotEntry(mask), "a mask matches itself as a name");

  for (const PString& text : {mask, name}) {
    bool bundle = IsBundleName(text);
    Require(IsBundleName(UpperText(text)) == bundle && IsBundleName(LowerText(text)) == bundle,
            "the bundle test ignores letter case");
    if (IsPointDirectoryName(text)) Require(text.size() == 12, "a point directory name has 12 characters");
    CheckEntryKinds(text);
  }
  return 0;
}
