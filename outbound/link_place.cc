// Links and the names of their files.
#include "outbound/link_place.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/paths.h"
#include "outbound/names.h"

namespace {

// The characters of text at 0-based positions start to start + length - 1,
// as far as the text has them.
PString Stretch(const PString& text, ptrdiff_t start, ptrdiff_t length) {
  // The end is fixed before a negative start is raised to 0, so a stretch that begins ahead of the
  // text gets shorter instead of sliding right: start -3 with length 4 gives only the first
  // character.
  ptrdiff_t end = start + length;
  if (start < 0) start = 0;
  if (end > static_cast<ptrdiff_t>(text.size())) end = static_cast<ptrdiff_t>(text.size());
  if (end <= start) return PString();
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// Keeps the low 16 bits in a signed field, so "FFFE" is stored as -2; readers cast back to
// uint16_t to get 65534 again.
int16_t HexPart(const PString& text) {
  return static_cast<int16_t>(ParseHex(text) & 0xFFFF);
}

PString UnsignedText(int16_t part) {
  return DecimalText(static_cast<uint16_t>(part), 1);
}

// The last name of a directory text, without the separator at its end.
PString LastName(const PString& directory) {
  // Gives an empty text when nothing but separators is there, which ZoneOutboundPath relies on to
  // recognise the root directory.
  PString path = directory;
  while (!path.empty() && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == PString::npos ? path : path.substr(slash + 1);
}

}  // namespace

PString LinkBaseName(const LinkPlace& link) {
  // Eight hexadecimal digits and a dot, written in place: the walk asks
  // for it several times for each bundle.
  static const char digits[] = "0123456789ABCDEF";
  const FidoAddress& a = link.address;
  // Each part goes through uint16_t before it is widened; a negative node would otherwise
  // sign-extend over the net's half. Net 5020 and node 52 make 0x139C0034.
  const uint32_t value = link.inPointDirectory
                             ? static_cast<uint16_t>(a.point)
                             : (uint32_t{static_cast<uint16_t>(a.net)} << 16) | static_cast<uint16_t>(a.node);
  PString name(9, '.');
  // Shifts run from 28 down to 0, highest digit first, and leave the ninth character as the dot.
  for (int i = 0; i < 8; ++i) name[static_cast<size_t>(i)] = digits[(value >> (28 - 4 * i)) & 15];
  return name;
}

PString LinkText(const LinkPlace& link) {
  const FidoAddress& a = link.address;
  PString text = UnsignedText(a.net) + "/" + UnsignedText(a.node);
  if (link.inPointDirectory) text += "." + UnsignedText(a.point);
  return text;
}

LinkPlace BundleLink(const PString& directory, const PString& bundle, const FidoAddress& mainAka) {
  const uint16_t net = static_cast<uint16_t>(mainAka.net);
  const uint16_t node = static_cast<uint16_t>(mainAka.node);
  const uint16_t low = static_cast<uint16_t>(ParseHex(bundle.substr(4, 4)));
  LinkPlace link;
  link.address.zone = mainAka.zone;
  if (IsPointDirectoryPath(directory)) {
    link.inPointDirectory = true;
    link.address.net = static_cast<int16_t>(net);
    link.address.node = static_cast<int16_t>(node);
    const PString name = UpperText(LastName(directory));
    // Twelve characters are the eight digits plus ".PNT"; with any other name the main address's
    // net and node set above stay.
    if (name.size() == 12 && name.substr(8) == ".PNT" && IsHexDigits(name.substr(0, 8))) {
      link.address.net = HexPart(name.substr(0, 4));
      link.address.node = HexPart(name.substr(4, 4));
    }
    // Differences wrap modulo 65536: a second half of FFFE gives point 2.
    link.address.point = static_cast<int16_t>(static_cast<uint16_t>(0 - low));
  } else {
    const uint16_t high = static_cast<uint16_t>(ParseHex(bundle.substr(0, 4)));
    // The same wrap lets a link lie above the main address: from net 5020, a first half of 0001
    // gives 5019 and FFFF gives 5021.
    link.address.net = static_cast<int16_t>(static_cast<uint16_t>(net - high));
    link.address.node = static_cast<int16_t>(static_cast<uint16_t>(node - low));
  }
  return link;
}

LinkPlace FlowFileLink(const PString& directory, const PString& name, int16_t zone) {
  LinkPlace link;
  link.address.zone = zone;
  size_t marker = UpperText(directory).find(".PNT");
  if (marker != PString::npos) {
    ptrdiff_t p = static_cast<ptrdiff_t>(marker);
    link.inPointDirectory = true;
    // For "out/139C0034.PNT/" the marker is at 12, so the net is read from position 4 and the node
    // from position 8: 5020/52.
    link.address.net = HexPart(Stretch(directory, p - 8, 4));
    link.address.node = HexPart(Stretch(directory, p - 4, 4));
    link.address.point = HexPart(Stretch(name, 0, 8));
  } else {
    link.address.net = HexPart(Stretch(name, 0, 4));
    link.address.node = HexPart(Stretch(name, 4, 4));
  }
  return link;
}

bool IsNameRuleName(const PString& directory, const PString& bundle, const LinkPlace& link,
                    const FidoAddress& mainAka) {
  // Has to come before BundleLink, which cuts the name at position 4 and parses both halves as
  // hexadecimal.
  if (bundle.size() < 9 || bundle[8] != '.' || !IsHexDigits(bundle.substr(0, 8))) return false;
  const LinkPlace named = BundleLink(directory, bundle, mainAka);
  // Zones are not compared, since a bundle's name carries none and BundleLink merely copies the
  // main address's.
  const FidoAddress& a = named.address;
  const FidoAddress& b = link.address;
  if (named.inPointDirectory != link.inPointDirectory) return false;
  if (named.inPointDirectory) return a.net == b.net && a.node == b.node && a.point == b.point;
  return a.net == b.net && a.node == b.node;
}

LinkPlace DestinationLink(const FidoAddress& destination) {
  LinkPlace link;
  link.address = destination;
  link.inPointDirectory = destination.point != 0;
  return link;
}

PString PointDirectoryName(const FidoAddress& boss) {
  return LowerText(HexText(static_cast<uint16_t>(boss.net), 4) + HexText(static_cast<uint16_t>(boss.node), 4)) + ".pnt";
}

PString ZoneLinkText(const LinkPlace& link) {
  return UnsignedText(link.address.zone) + ":" + LinkText(link);
}

ZoneSuffix ZoneSuffixOf(const PString& name) {
  const size_t dot = name.rfind('.');
  if (dot == PString::npos || name.size() - dot - 1 < 3 || !IsHexDigits(std::string_view(name).substr(dot + 1))) {
    return {};
  }
  // Leading zeros count for nothing; past the zone's range the digits stop.
  int32_t zone = 0;
  // Stopping once the value passes 32767 keeps it at 524287 at most, so a long run of digits
  // cannot overflow; IsOutboundZone then rejects it.
  for (size_t k = dot + 1; k < name.size() && zone <= INT16_MAX; ++k) {
    const char c = UpperChar(name[k]);
    zone = zone * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
  }
  if (!IsOutboundZone(zone)) return {};
  return {static_cast<int16_t>(zone), name.size() - dot};
}

bool IsOutboundZone(int32_t zone) {
  return zone >= 1 && zone <= INT16_MAX;
}

int16_t OutboundZone(const PString& outbound, int16_t mainZone) {
  const int16_t zone = ZoneSuffixOf(LastName(outbound)).zone;
  // Zone 0 is how ZoneSuffixOf reports that there is no suffix.
  return zone == 0 ? mainZone : zone;
}

PString ZoneOutboundPath(const PString& outbound, int16_t zone, int16_t mainZone) {
  if (zone == OutboundZone(outbound, mainZone)) return AsDirectory(outbound);
  // The main zone is let through unchecked because its path gets no suffix.
  if (LastName(outbound).empty() || (zone != mainZone && !IsOutboundZone(zone))) return PString();
  // Separators at the end must go first, or the resize would cut them instead of the suffix. With
  // "out/outb.001/" and main zone 2, zone 10 gives "out/outb.00a" and zone 2 gives "out/outb",
  // before AsDirectory.
  PString path = outbound;
  while (!path.empty() && path.back() == '/') path.pop_back();
  path.resize(path.size() - ZoneSuffixOf(LastName(path)).length);
  if (zone != mainZone) path += "." + LowerText(HexText(static_cast<uint16_t>(zone), 3));
  return AsDirectory(path);
}
