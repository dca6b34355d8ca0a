// The outbounds of one node's zones: the outbound of its own zone and,
// beside it, one for each other zone that has mail, named as binkd and
// hpt name them (outb, outb.001, outb.003, outb.1000).
#pragma once

#include <cstdint>
#include <vector>

#include "host/file_system.h"
#include "text/text.h"

// An outbound that a command walks: the zone of the links whose files lie
// in it, the zone of the outbound of its family that has no zone in its
// name, whether the console has named it already, that outbound of its
// family as the outbound given names it (outb for outb.003), whose name
// the family's other zone outbounds take, and the binkd domain whose
// outbounds these are (empty where no configuration names one).
struct ZoneOutbound {
  PString path;  // with its separator
  int16_t zone = 0;
  int16_t baseZone = 0;
  bool shown = false;
  PString mainPath;  // with its separator
  PString domain = {};
};

// The outbound given and the zone outbounds beside it, and the directory
// beside it that could not be searched for them (with the failure).
struct ZoneOutbounds {
  std::vector<ZoneOutbound> outbounds;
  PString unsearched;
  HostError failure = HostOk;
};

// The outbound given, first, for the zone that its name gives (baseZone
// for a name without a zone); for a zone outbound given, the outbound of
// baseZone, its name without the zone suffix, as given: binkd reads that
// one alone, and a name that differs from it in letter case only is
// another directory (on a system that compares letter case). Then the
// other directories of its parent named as it is with a zone suffix (a
// dot and three or more hexadecimal digits: outb.003, outb.1000), in any
// letter case, for the zone that it gives. Digits that give no zone (0,
// or past 32767), and a suffix naming baseZone, are passed over, as binkd
// passes them over; so is a directory met twice (a link to one already
// found). The others follow by zone, then in name order.
ZoneOutbounds FindZoneOutbounds(FileSystem& fs, const PString& outbound, int16_t baseZone);
