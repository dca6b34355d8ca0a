// The LOST command: ArcMail bundles that no flow file of their destination
// names are attached again.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "console/console.h"
#include "fido/address.h"
#include "host/file_system.h"
#include "outbound/find_entry.h"
#include "outbound/flow_cache.h"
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

// What LOST would do with a lost bundle.
enum class LostAction {
  Attach,      // a line to the flow file
  Busy,        // nothing: another program's busy flag is there
  OtherZone,   // nothing: its zone has no outbound to be named
  CantRead,    // nothing: the bundle could not be opened or read
  Unreadable,  // nothing: an archive that gives no packet, for a link that is not there
  Damaged,     // nothing: a ZIP without its end record, cut short or still being written
  Error,       // nothing: it cannot be known to be unlisted, or its line would never be found
  Empty,       // nothing: an empty bundle, cut after it was sent, that the tosser may fill again
};

struct LostPlan {
  PString bundle;       // the bundle's path
  PString link;         // its destination, as LOST shows it
  FidoAddress address;  // the destination
  LostAction action = LostAction::Attach;
  PString flowFile;           // Attach: the flow file of the line, made where missing
  PString line;               // Attach: the line, its marker and the bundle's path
  std::vector<PString> made;  // Attach: directories made first (a zone outbound, a point directory)
  PString flag;               // Busy: the flag
  int64_t modified = 0;       // Empty: its last modification (Unix time)
};

// What a run that changes nothing shows a caller of the rest of what it
// walks, so that one walk serves both: each outbound as its walk starts,
// each directory walked (an outbound, a point directory) as it is entered,
// and each of its entries that is neither a bundle nor a directory walked
// into, not yet looked at (LookAtEntry gives its facts). Where plan is
// set, it gets each plan as it is made, and plans stays empty: a caller
// that keeps less of each plan keeps a fresh hub's tens of thousands in
// less memory.
struct PlanVisitor {
  std::function<void(const ZoneOutbound& outbound)> outbound;
  std::function<void(const PString& directory)> directory;
  // An entry that is no bundle, with its name upper-cased.
  std::function<void(const PString& directory, DirEntry& entry, const PString& upperName)> entry;
  std::function<void(const LostPlan& plan)> plan;
  // Where set, it gets the run's kept flow-file texts before the walk
  // starts: a caller that reads flow files itself reads them into these
  // (ReadFlowText), so that the walk's searches need not read them again.
  std::function<void(FlowTexts& flows)> flows;
};

// The same walk as LOST's, with the same decisions, that changes nothing:
// no flag is taken, no line written and no directory made. Each lost
// bundle gets what LOST would do with it, in the order LOST would do it,
// and each empty one that no flow file names is told of (Empty); the
// visitor, where there is one, is shown the rest. Fails when an outbound
// could not be searched; stops at an I/O error.
CommandResult PlanLostBundles(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds, const LostRequest& request,
                              std::vector<LostPlan>& plans, const PlanVisitor* visit = nullptr);
