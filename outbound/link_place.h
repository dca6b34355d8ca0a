// Where a link's files lie in a BinkleyTerm-style outbound, and which link
// a flow file or an ArcMail bundle stands for. A node's flow files and busy
// flag lie in the outbound, named by its net and node; a point's lie in its
// boss's point directory, named by the point.
#pragma once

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
// directory, the main address's node and the point 0 less the second half.
LinkPlace BundleLink(const PString& directory, const PString& bundle, const FidoAddress& mainAka);
// The link of a flow file: in a point directory the node comes from the
// eight characters before the first ".PNT" of the directory and the point
// from the file name; otherwise net and node come from the file name.
LinkPlace FlowFileLink(const PString& directory, const PString& name, int16_t zone);
