// The header of a Type-2 (2+) mail packet, as far as the program reads it:
// the destination's address.
#pragma once

#include <cstddef>

#include "fido/address.h"

// The bytes of the header that are read: up to and with the destination's
// point.
inline constexpr size_t PacketHeaderBytes = 58;

// The destination named by a header of PacketHeaderBytes bytes: node, net,
// zone and point, little-endian 16-bit words at offsets 2, 22, 36 and 52.
FidoAddress PacketDestination(const unsigned char* header);
