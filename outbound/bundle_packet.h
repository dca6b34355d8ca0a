// The destination of an ArcMail bundle, read from the netmail packet inside
// it: a bundle is an archive of packets, and a packet's header names the
// node it goes to whatever the bundle's name says.
#pragma once

#include <cstddef>
#include <optional>

#include "fido/address.h"
#include "fido/packet.h"
#include "text/text.h"

// The entries of an archive that are looked at for a packet.
inline constexpr int BundleEntryLimit = 16;

// The destination that the header of the first packet (an entry whose name
// ends in ".pkt", in any letter case) among the first 16 entries of the
// archive names: zone, net, node and point as the header's words give them
// (zone 0 when the header leaves it open). Nothing when the file cannot be
// opened, is no archive of a kind that can be read (ZIP, RAR, 7-Zip,
// LHA/LZH, CAB) or does not start as one, is damaged, encrypted or not yet whole, holds no packet
// among those entries, or its packet is shorter than the header.
std::optional<FidoAddress> BundleDestination(const PString& path);
