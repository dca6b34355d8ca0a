// The destination of a mail packet, from its header.
#include "fido/packet.h"

#include <cstdint>

namespace {

constexpr size_t DestNodeAt = 2;
constexpr size_t DestNetAt = 22;
constexpr size_t DestZoneAt = 36;
constexpr size_t DestPointAt = 52;

// Builds the word from single bytes, so neither the host's byte order nor the alignment of the
// header matters: bytes 82 a4 give a482, stored as -23422.
int16_t HeaderWord(const unsigned char* header, size_t offset) {
  return static_cast<int16_t>(header[offset] | (header[offset + 1] << 8));
}

}  // namespace

// No part is range-checked here, so a word of 32768 or more comes out negative.
FidoAddress PacketDestination(const unsigned char* header) {
  FidoAddress destination;
  destination.zone = HeaderWord(header, DestZoneAt);
  destination.net = HeaderWord(header, DestNetAt);
  destination.node = HeaderWord(header, DestNodeAt);
  destination.point = HeaderWord(header, DestPointAt);
  return destination;
}
