// The LOST command: ArcMail bundles that no flow file of their destination
// names are attached again.
#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "fido/address.h"
#include "host/file_system.h"
#include "outbound/link_state.h"
#include "outbound/zone_outbounds.h"
#include "text/text.h"

// What LOST is asked for: the main address, the flavour of the flow files
// it appends to, the age from which a busy flag counts as stale, and the
// node's addresses (binkd's address lines): a zone outbound's bundles are
// named by the difference from the node's address in that zone, the main
// address where it is of that zone or the node has none there.
struct LostRequest {
  FidoAddress mainAka;
  char flavour = 'F';
  int64_t staleFlagSeconds = DefaultStaleFlagSeconds;
  std::vector<FidoAddress> akas;
};

// Walks each outbound in turn, naming on the console each one that it has
// not named yet. Fails when a bundle could not be attached ("error") or an
// outbound could not be searched; stops at an I/O error that the program
// ends with.
CommandResult ReattachLostBundles(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds,
                                  const LostRequest& request);
