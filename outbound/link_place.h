// Where a link's files lie in a BinkleyTerm-style outbound, and which link
// a flow file or an ArcMail bundle stands for. A node's flow files and busy
// flag lie in the outbound, named by its net and node; a point's lie in its
// boss's point directory, named by the point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fido/address.h"
#include "text/text.h"

struct LinkPlace {
  FidoAddress address;
  bool inPointDirectory = false;
};

// The base name of the link's flow files and busy flag, with its dot:
// eight hexadecimal digits, net and node for a node, the point for a point.
PString LinkBaseName(const LinkPlace& link);
// "net/node" or "net/node.point", each part an unsigned 16-bit number.
PString LinkText(const LinkPlace& link);

// The link of a bundle named by the difference of the two addresses: the
// main address's net and node less the name's two halves; in a point
// directory, the point 0 less the second half, of the node that the
// directory's name gives when it is eight hexadecimal digits and ".pnt",
// else of the main address's node. The zone is the main address's.
LinkPlace BundleLink(const PString& directory, const PString& bundle, const FidoAddress& mainAka);
// Whether the bundle's name is the one that the difference of the two
// addresses gives for the link: eight hexadecimal digits (the rule's), a
// dot and the rest. A tosser uses such a name again for the same link.
bool IsNameRuleName(const PString& directory, const PString& bundle, const LinkPlace& link, const FidoAddress& mainAka);

// Where a destination's files lie: a node's in the outbound, named by net
// and node; a point's in its boss's point directory, named by the point.
LinkPlace DestinationLink(const FidoAddress& destination);
// The name of the point directory of a node, in lower case ("139c0034.pnt").
PString PointDirectoryName(const FidoAddress& boss);
// "zone:net/node" or "zone:net/node.point", each part an unsigned number.
PString ZoneLinkText(const LinkPlace& link);

// The zone that a directory's name gives by its end: a dot and three or
// more hexadecimal digits in any letter case, as binkd names the outbounds
// of other zones with "%03x" (outb.001, OUTB.00A, outb.1000 for zone
// 4096), and the length of that suffix, its dot included. Digits that give
// no zone (0, or past 32767) are no suffix: zone and length 0.
struct ZoneSuffix {
  int16_t zone = 0;
  size_t length = 0;
};
ZoneSuffix ZoneSuffixOf(const PString& name);
// Whether a zone can have an outbound of its own: 1 to 32767.
bool IsOutboundZone(int32_t zone);
// The zone of the links of an outbound directory: the one that the zone
// suffix of its name gives (outb.001, outb.00a, outb.1000), as the
// outbounds of other zones beside the main one are named; otherwise the
// main address's zone.
int16_t OutboundZone(const PString& outbound, int16_t mainZone);
// The outbound of a zone, as binkd and hpt name it beside the main one: the
// outbound itself for its own zone, the name without a zone suffix for the
// main address's zone, else that name with a dot and the zone in at least
// three lower-case hexadecimal digits (outb.001, outb.1000). Ends with the
// separator; empty for an outbound without a name of its own (the root
// directory) and for a zone that can have no outbound.
PString ZoneOutboundPath(const PString& outbound, int16_t zone, int16_t mainZone);
// The link of a flow file: in a point directory the node comes from the
// eight characters before the first ".PNT" of the directory and the point
// from the file name; otherwise net and node come from the file name.
LinkPlace FlowFileLink(const PString& directory, const PString& name, int16_t zone);
