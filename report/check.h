// The CHECK command: what in the outbound will never be sent, and why,
// found without changing a byte.
#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "fido/address.h"
#include "host/file_system.h"
#include "outbound/binkd_config.h"
#include "outbound/link_state.h"
#include "outbound/zone_outbounds.h"
#include "text/text.h"

// What CHECK is asked for: the main address (and the node's others, as
// LOST takes them), the report's name (empty for none), the program's name
// and version that a JSON report names, the age from which a busy flag
// counts as stale, and where binkd's configuration was given, whom binkd
// has a way to call: the links of its node lines, and every link where a
// defnode line gives hosts.
struct CheckRequest {
  FidoAddress mainAka;
  PString reportName;
  PString program;
  PString version;
  std::vector<FidoAddress> akas;
  int64_t staleFlagSeconds = DefaultStaleFlagSeconds;
  bool binkdConfigured = false;
  std::vector<BinkdNode> binkdNodes = {};
  bool binkdDefaultNodeCalls = false;
};

enum class FindingKind {
  LostBundle,      // no flow file names the bundle: what LOST would do with it
  MissingFile,     // a flow-file line names a file that is not there
  UnusableLine,    // a line no mailer can use, or a flow file left with sent lines only
  UnreadFlowFile,  // a flow file under a name that no mailer reads
  UnsentNetmail,   // a packet under a name that no mailer sends
  StaleFlag,       // a busy flag older than the stale age
  Held,            // binkd holds the link until a time to come
  FailedTries,     // binkd's tries to call the link failed
  HoldOnly,        // all the link's mail is hold mail: binkd never calls it
  NoNodeLine,      // binkd has no node line for a node with mail, nor a default node: it never calls it
  OtherZone,       // a zone's mail waits for that zone's outbound to be made
  LeftOver,        // an empty bundle older than the tosser reuses
  OutOfReach,      // what the outbound's owner, whom the mailer runs as, cannot read, cut or delete
  PassedOver,      // a symbolic link or a special file under a name of the outbound's: never read or written
  ListedTwice,     // a file that two lines of a destination's flow files name: the mailer sends it twice
  TosserPacket,    // a packet that a tosser left in the outbound, to be packed later: no mailer sends it
  TemporaryFile,   // what an archiver left in the outbound: nothing sends or uses it
};

// The kind's name in the JSON report and the manual: "lost-bundle", ...
const char* FindingKindName(FindingKind kind);

struct Finding {
  FindingKind kind = FindingKind::LostBundle;
  PString link;     // the link's address; empty where the finding has none
  PString path;     // the file or directory the finding is about
  PString subject;  // what the console says after the kind's label
};

// How a flow-file line is read by a mailer.
enum class FlowLine {
  Empty,     // an empty line: passed over
  Sent,      // a line that a mailer marked sent (~)
  Path,      // a line that names a file to send, marker taken off
  Unusable,  // a line that no mailer can send anything by
};

// Reads a flow-file line: for a Path, path is the file it names and marker
// the character before it (#, ^, - or @; 0 for none).
FlowLine ReadFlowLine(const PString& line, PString& path, char& marker);

// Says each finding on its line and, with a report name, writes them there
// too (as JSON where the name ends in ".json"). Fails when anything was
// found, or a directory could not be searched; stops at an I/O error that
// the program ends with.
CommandResult Check(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds, const CheckRequest& request);
