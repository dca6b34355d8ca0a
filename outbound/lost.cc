// The LOST command: every ArcMail bundle of the outbound and its point
// directories that no flow file of its destination names is attached again
// to the destination's flow file of the chosen flavour.
#include "outbound/lost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/console.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/process.h"
#include "outbound/bundle_packet.h"
#include "outbound/find_entry.h"
#include "outbound/flow_cache.h"
#include "outbound/link_place.h"
#include "outbound/name_index.h"
#include "outbound/names.h"
#include "outbound/text_file.h"
#include "outbound/walk.h"

namespace {

// What the Ctrl-Z cut of an append looks at: the end of the file.
constexpr int64_t CtrlZWindow = 128;

// The flow files of a destination, as the directory's name index last
// gave them, and their kept texts.
struct DestinationFlows {
  uint64_t generation = 0;
  std::vector<FlowText*> texts;  // each knows its file's path
};

// What one run of LOST keeps until it ends: the command's arguments, the
// directories' name indexes, the flow-file texts read so far and the flow
// files of each destination searched.
struct LostRun {
  FidoAddress mainAka;
  char flavour = 'F';
  PString outbound;  // the outbound directory, with its separator
  int16_t zone = 0;  // the zone of its links
  NameIndexes names;
  FlowTexts flows;
  WalkStack walk;
  std::unordered_map<PString, DestinationFlows> destinations;  // by search pattern
  bool failed = false;  // a bundle could not be attached, or the outbound not searched
};

// Whether a flow file of the destination, of any flavour, names the path.
// A flow file that cannot be read stops the program.
//
// The flow files are those that a search for them would report: the
// directory's name index gives their names, and each must stat as the
// search's entries do. Their texts are kept between searches: a file whose
// kept text names the path is looked at first, so that a listed bundle
// costs one stat as a rule; the answer is the same in any order.
bool IsListed(LostRun& run, const PString& directory, const PString& baseName, const PString& path) {
  const PString wanted = UpperText(path);
  const PString pattern = JoinPath(directory, baseName + "?lo");
  const NameMatches& matches = MatchingNames(run.names, pattern);
  // A destination without flow files is not kept: a bundle whose name
  // does not encode its destination makes one up, once for each bundle.
  if (matches.names.empty()) return false;
  DestinationFlows& flows = run.destinations[pattern];
  if (flows.generation != matches.generation || flows.texts.size() != matches.names.size()) {
    flows.generation = matches.generation;
    flows.texts.clear();
    for (const PString& flowName : matches.names) {
      flows.texts.push_back(&KeptFlowText(run.flows, JoinPath(directory, flowName)));
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (FlowText* text : flows.texts) {
      // First the files whose kept texts name the path, then the others.
      if ((pass == 0) != FlowTextHolds(*text, wanted)) continue;
      HostFileInfo info;
      if (HostStatPath(*text->path, info) != HostOk) continue;
      if (FlowTextServes(*text, info)) {
        if (pass == 0) return true;
        continue;
      }
      ReadFlowText(*text->path, info, *text);
      if (FlowTextHolds(*text, wanted)) return true;
    }
  }
  return false;
}

// Verdicts of taking the destination's busy flag.
enum class FlagResult { Taken, Busy, Failed };

// Takes the busy flag for the time of the append, so that a mailer or a
// tosser that honours it keeps off the flow file meanwhile.
FlagResult TakeBusyFlag(const PString& path) {
  int fd = -1;
  HostError error = HostCreate(path, true, fd);
  if (error == HostExists) return FlagResult::Busy;
  if (error != HostOk) return FlagResult::Failed;
  HostHoldFlag(path);
  // The process id is what other programs show for a flag; the flag works
  // without it, so a failure to write it changes nothing.
  std::string pid = std::to_string(HostProcessId()) + "\n";
  HostWrite(fd, pid.data(), pid.size());
  HostClose(fd);
  return FlagResult::Taken;
}

// Opens the flow file for appending, creating it when it is missing, and
// cuts it at a Ctrl-Z near its end. Answers 0 or the failure; size is the
// length of the file after the cut, and lineEnded tells whether the text
// then ends with a line end (or is empty); opened is the file before the cut.
HostError OpenForAppend(const PString& path, int& fd, int64_t& size, bool& lineEnded, HostFileInfo& opened) {
  HostError error = HostOpenAppend(path, fd);
  if (error == HostNotFound) {
    error = HostCreate(path, true, fd);
    // Someone created it meanwhile: append to theirs.
    if (error == HostExists) error = HostOpenAppend(path, fd);
  }
  if (error != HostOk) return error;

  HostFileInfo info;
  error = HostStatOpen(fd, info);
  opened = info;
  size = info.size;
  lineEnded = true;
  if (error == 0 && size > 0) {
    int64_t start = size > CtrlZWindow ? size - CtrlZWindow : 0;
    char tail[CtrlZWindow];
    size_t want = static_cast<size_t>(size - start);
    size_t got = 0;
    error = HostReadAt(fd, tail, want, start, got);
    // A tail that cannot be read whole cannot be judged: no append.
    if (error == HostOk && got != want) error = HostFailed;
    size_t kept = got;
    for (size_t i = 0; error == 0 && i < got; ++i) {
      if (tail[i] == CtrlZ) {
        kept = i;
        size = start + static_cast<int64_t>(i);
        error = HostTruncate(fd, size);
        break;
      }
    }
    if (kept > 0) {
      lineEnded = tail[kept - 1] == '\r' || tail[kept - 1] == '\n';
    } else if (error == 0 && size > 0) {
      // The cut came first in the window: look at the byte before it.
      char last = 0;
      error = HostReadAt(fd, &last, 1, size - 1, got);
      if (error == HostOk && got != 1) error = HostFailed;
      lineEnded = last == '\r' || last == '\n';
    }
  }
  if (error != 0) HostClose(fd);
  return error;
}

// Appends the marker and the path as one whole line in one write. A line
// that cannot be written whole is taken back, and the program stops. The
// kept text of the flow file learns of the line.
void AppendLine(FlowTexts& flows, int fd, int64_t size, bool lineEnded, char marker, const PString& path,
                const PString& flowPath, const HostFileInfo& opened) {
  std::string line = lineEnded ? "" : "\r\n";
  line += marker + path + "\r\n";
  if (HostError error = HostWrite(fd, line.data(), line.size())) {
    HostTruncate(fd, size);
    HostClose(fd);
    IoErrorStop(error, true, flowPath);
  }
  HostFileInfo appended;
  if (HostStatOpen(fd, appended) != HostOk) appended = HostFileInfo{};
  NoteFlowFileAppend(flows, flowPath, opened, size, marker + path, static_cast<int64_t>(line.size()), appended);
  if (HostError error = HostClose(fd)) IoErrorStop(error, true, flowPath);
}

void Verdict(int colour, const PString& text) {
  SetTextColour(colour);
  ConsoleWriteLine(text);
}

void VerdictError(LostRun& run) {
  run.failed = true;
  Verdict(ColourError, "error");
}

// Where a lost bundle is attached: the directory of the destination's flow
// files and busy flag, the destination, and the marker of the line.
struct Attachment {
  PString directory;
  bool directoryMissing = false;  // a point directory that is still to be made
  LinkPlace link;
  char marker = '#';
};

// The directory of a point's files: its boss's point directory in the
// outbound, in any letter case, or the lower-case name where there is none.
PString PointDirectory(LostRun& run, const FidoAddress& point, bool& missing) {
  DirEntry found;
  const PString path = JoinPath(run.outbound, PointDirectoryName(point));
  missing = !FindNamedEntry(run.names, path, found);
  return missing ? AsDirectory(path) : AsDirectory(JoinPath(run.outbound, found.storedName));
}

// The second part of the found line, once the destination is known: the
// busy test, the flag, and the append.
void Attach(LostRun& run, const Attachment& at, const PString& bundlePath) {
  DirEntry found;
  const PString baseName = LinkBaseName(at.link);
  if (!at.directoryMissing && FindNamedEntry(run.names, JoinPath(at.directory, baseName + "bsy"), found)) {
    return Verdict(ColourError, "busy");
  }
  // A point directory made for the flow file stays, as a mailer would
  // make it; made by someone else meanwhile, it serves the same.
  HostError made = at.directoryMissing ? HostMakeDirectory(at.directory) : HostOk;
  FlagResult flag = made == HostOk || made == HostExists
                        ? TakeBusyFlag(JoinPath(at.directory, LowerText(baseName) + "bsy"))
                        : FlagResult::Failed;
  if (flag == FlagResult::Busy) return Verdict(ColourError, "busy");

  SetTextColour(ColourSuccess);
  const PString flowName = baseName + run.flavour + "lo";
  ConsoleWrite(PString("creating ") + run.flavour + "lo, ");
  if (flag == FlagResult::Failed) return VerdictError(run);

  // An existing flow file of the flavour counts whatever its letter case;
  // a new one gets the lower-case name that Unix mailers look for.
  const PString flowPath = FindNamedEntry(run.names, JoinPath(at.directory, flowName), found)
                               ? JoinPath(at.directory, found.storedName)
                               : JoinPath(at.directory, LowerText(flowName));
  int fd = -1;
  int64_t size = 0;
  bool lineEnded = true;
  HostFileInfo opened;
  if (OpenForAppend(flowPath, fd, size, lineEnded, opened) != HostOk) {
    HostDropFlag();
    return VerdictError(run);
  }
  AppendLine(run.flows, fd, size, lineEnded, at.marker, bundlePath, flowPath, opened);
  HostDropFlag();
  Verdict(ColourSuccess, "done");
}

void HandleBundle(LostRun& run, const PString& directory, const DirEntry& entry) {
  const PString bundle = UpperText(entry.name);
  if (!IsBundleName(bundle)) return;
  // A bundle cut to nothing after it was sent waits for the tosser to use
  // it again; attaching it would send an empty file on every run.
  if (entry.size == 0) return;

  // The destination that the name gives is searched first: a bundle that
  // its flow files list costs no more than that.
  Attachment at;
  at.directory = directory;
  at.link = BundleLink(directory, bundle, run.mainAka);
  const PString bundlePath = JoinPath(directory, entry.storedName);
  if (IsListed(run, directory, LinkBaseName(at.link), bundlePath)) return;

  // The packet inside names the true destination; a bundle that gives none
  // keeps the one of its name.
  if (std::optional<FidoAddress> destination = BundleDestination(bundlePath)) {
    FidoAddress address = *destination;
    if (address.zone == 0) address.zone = run.zone;
    const LinkPlace link = DestinationLink(address);
    if (address.zone != run.zone) {
      SetTextColour(ColourNormal);
      ConsoleWrite("Found: " + bundle + " for " + ZoneLinkText(link) + ", ");
      return Verdict(ColourError, "other zone");
    }
    const PString place = link.inPointDirectory ? PointDirectory(run, address, at.directoryMissing) : run.outbound;
    const bool searched = place == directory && LinkBaseName(link) == LinkBaseName(at.link);
    at.directory = place;
    at.link = link;
    if (!searched && !at.directoryMissing && IsListed(run, place, LinkBaseName(link), bundlePath)) return;
  }
  // A name that the tosser gives the destination again is cut to nothing
  // after sending; any other is deleted.
  at.marker = IsNameRuleName(directory, bundle, at.link, run.mainAka) ? '#' : '^';

  SetTextColour(ColourNormal);
  ConsoleWrite("Found: " + bundle + " for " + LinkText(at.link) + ", ");
  Attach(run, at, bundlePath);
}

// Walks a directory and the point directories in it. An outbound that
// cannot be searched is said, as nothing in it can be attached.
void WalkDirectory(LostRun& run, const PString& directory, bool outbound) {
  if (directory.empty()) return;
  const PString path = AsDirectory(directory);
  const WalkStart start = EnterWalk(run.walk, path);
  if (start == WalkStart::AlreadyWalked) return;
  DirEntry entry;
  if (start == WalkStart::Entered) {
    bool searching = false;
    while (FindEntry(JoinPath(path, "*.*"), entry, searching)) {
      if ((entry.attributes & AttrDirectory) != 0) {
        if (IsPointDirectoryName(entry.name)) WalkDirectory(run, JoinPath(path, entry.storedName), false);
        continue;
      }
      HandleBundle(run, path, entry);
    }
    LeaveWalk(run.walk);
  }
  if (outbound && (start == WalkStart::Unreachable || entry.failure != HostOk)) {
    run.failed = true;
    Verdict(ColourError, "Can't search: " + path);
  }
}

}  // namespace

bool ReattachLostBundles(const PString& directory, const FidoAddress& mainAka, char flavour) {
  LostRun run;
  run.mainAka = mainAka;
  run.flavour = flavour;
  run.outbound = AsDirectory(directory);
  run.zone = OutboundZone(run.outbound, mainAka.zone);
  WalkDirectory(run, directory, true);
  return !run.failed;
}
