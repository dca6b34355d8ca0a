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

// The flow file being appended to.
struct AppendTarget {
  PString path;
  int fd = -1;
  bool created = false;   // created for this append
  int64_t size = 0;       // after the Ctrl-Z cut
  bool lineEnded = true;  // the text ends with a line end, or is empty
  HostFileInfo opened;    // the file before the cut
};

// The destination whose busy flag LOST holds, and its flow file, kept open
// while the next lost bundles of the directory go to the same destination:
// a hub's outbound holds many bundles for one link, and one flag for all of
// them spares the mailer a flag that comes and goes with every bundle.
struct HeldDestination {
  PString directory;    // of the flag and the flow file; empty when none is held
  PString baseName;     // the destination's base name in that directory
  AppendTarget target;  // the flow file, once a line was appended (fd >= 0)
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
  HeldDestination held;
  bool failed = false;  // a bundle could not be attached, or the outbound not searched
};

// What a search of a destination's flow files found out about a bundle.
enum class Listing { Listed, Unlisted, Unknown };

// Whether the search cannot go on past a stat that failed so: anything but
// an entry that went away or a link that leads nowhere leaves it unknown
// whether the file names the bundle.
bool StatLeavesDoubt(HostError error) {
  return error != HostNotFound && error != HostPathNotFound;
}

// Whether a flow file of the destination, of any flavour, names the path;
// Unknown when the directory could not be listed or a flow file could not
// be looked at. A flow file that cannot be read stops the program.
//
// The flow files are those that a search for them would report: the
// directory's name index gives their names, and each must stat as the
// search's entries do. Their texts are kept between searches: a file whose
// kept text names the path is looked at first, so that a listed bundle
// costs one stat as a rule; the answer is the same in any order.
//
// A kept text serves only while its file's identity, size and time are
// unchanged, so a line added since shows. A stat tells that, unless change
// notices follow the directory and none has told of a change in it since
// the text last served; see also Search::Held.
enum class Search {
  Plain,
  // Under the busy flag just taken, before an append: the directory is
  // listed again where no change notices keep its index current, as a
  // tosser may have made a flow file since the last search, within one
  // tick of the directory's time.
  Strict,
  // Under a busy flag held since a strict search of the destination: no
  // program that honours the flag has made, changed or removed its flow
  // files since, and LOST's own appends name bundles that no later search
  // of the run looks for, so the kept texts serve as they are; neither the
  // files nor the change notices are looked at again.
  Held,
};

Listing FindListing(LostRun& run, const PString& directory, const PString& baseName, const PString& path,
                    Search search) {
  const PString wanted = UpperText(path);
  const PString pattern = JoinPath(directory, baseName + "?lo");
  if (search == Search::Strict) DoubtNames(run.names, directory);
  // Only the search under a freshly taken flag reads the change notices
  // first. The first search answers from those read so far: its "listed"
  // skips the bundle, which is safe even where a notice not yet read tells
  // otherwise, as no flow file loses the line of a bundle that is still to
  // be sent; its "unlisted" is acted on only after the search under the
  // flag. Under a held flag nothing has changed that they would tell.
  const NameMatches& matches =
      MatchingNames(run.names, pattern, search == Search::Strict ? NoticeUse::Read : NoticeUse::Applied);
  if (matches.failed) return Listing::Unknown;
  const uint64_t stamp = matches.contentStamp;
  // A destination without flow files is not kept: a bundle whose name
  // does not encode its destination makes one up, once for each bundle.
  if (matches.names.empty()) return Listing::Unlisted;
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
      // A kept text also serves without a stat while no change notice
      // told of a change in its directory since it last served.
      if (text->inode != 0 && (search == Search::Held || (stamp != 0 && text->confirmedAt == stamp))) {
        if (pass == 0) return Listing::Listed;
        continue;
      }
      // A kept text is checked by a stat; a file without one is opened at
      // once, and a failed open is weighed by the stat it saved.
      HostFileInfo info;
      if (text->inode != 0) {
        if (HostError error = HostStatPath(*text->path, info)) {
          if (StatLeavesDoubt(error)) return Listing::Unknown;
          continue;
        }
        if (FlowTextServes(*text, info)) {
          text->confirmedAt = stamp;
          if (pass == 0) return Listing::Listed;
          continue;
        }
      }
      bool holds = false;
      if (HostError error = ReadFlowText(run.flows, *text->path, *text, wanted, holds)) {
        // Gone: it lists nothing. Not to be looked at: the answer is in
        // doubt. There but not to be opened: the program stops.
        if (HostError looked = HostStatPath(*text->path, info)) {
          if (StatLeavesDoubt(looked)) return Listing::Unknown;
          continue;
        }
        IoErrorStop(error, false, *text->path);
      }
      text->confirmedAt = stamp;
      if (holds) return Listing::Listed;
    }
  }
  return Listing::Unlisted;
}

// Verdicts of taking the destination's busy flag.
enum class FlagResult { Taken, Busy, Failed };

// Takes the busy flag for the time of the append, so that a mailer or a
// tosser that honours it keeps off the flow file meanwhile.
FlagResult TakeBusyFlag(const PString& path) {
  int fd = -1;
  HostError error = HostTakeFlag(path, fd);
  if (error == HostExists) return FlagResult::Busy;
  if (error != HostOk) return FlagResult::Failed;
  // The process id is what other programs show for a flag; the flag works
  // without it, so a failure to write it changes nothing. The flag stays
  // open until it is dropped.
  std::string pid = std::to_string(HostProcessId()) + "\n";
  HostWrite(fd, pid.data(), pid.size());
  return FlagResult::Taken;
}

// Closes the target after a failure; one created for the append goes again,
// so that no empty flow file is left.
void AbandonTarget(AppendTarget& target) {
  HostClose(target.fd);
  target.fd = -1;
  if (target.created) HostRemoveFile(target.path);
}

// Opens the flow file for appending, creating it when it is missing, and
// cuts it at a Ctrl-Z near its end. Answers 0 or the failure. A symbolic
// link in the flow file's place, or what is not a regular file, is refused.
HostError OpenForAppend(AppendTarget& target) {
  int& fd = target.fd;
  HostError error = HostOpenAppend(target.path, fd);
  if (error == HostNotFound) {
    error = HostCreate(target.path, true, fd);
    target.created = error == HostOk;
    // Someone created it meanwhile: append to theirs.
    if (error == HostExists) error = HostOpenAppend(target.path, fd);
  }
  if (error != HostOk) return error;

  HostFileInfo info;
  error = HostStatOpen(fd, info);
  // A FIFO or a device is no flow file, whatever its name.
  if (error == HostOk && !info.isRegular) error = HostAccessDenied;
  HostFileInfo& opened = target.opened;
  int64_t& size = target.size;
  bool& lineEnded = target.lineEnded;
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
  if (error != 0) AbandonTarget(target);
  return error;
}

// Appends the marker and the path as one whole line in one write. A line
// that cannot be written whole is taken back (a flow file created for it
// goes again), and the program stops. The kept text of the flow file
// learns of the line. The file stays open for the next line.
void AppendLine(FlowTexts& flows, AppendTarget& target, char marker, const PString& path) {
  std::string line = target.lineEnded ? "" : "\r\n";
  line += marker + path + "\r\n";
  if (HostError error = HostWrite(target.fd, line.data(), line.size())) {
    if (!target.created) HostTruncate(target.fd, target.size);
    AbandonTarget(target);
    IoErrorStop(error, true, target.path);
  }
  HostFileInfo appended;
  if (HostStatOpen(target.fd, appended) != HostOk) appended = HostFileInfo{};
  NoteFlowFileAppend(flows, target.path, target.opened, target.size, static_cast<int64_t>(line.size()), appended);
  // The next line follows this one: the file holds a line now, and a
  // failure from here on takes back only that line.
  target.opened = appended;
  target.size += static_cast<int64_t>(line.size());
  target.lineEnded = true;
  target.created = false;
}

// Closes the held flow file and gives up the held flag. A flow file that
// cannot be closed stops the program, as its lines may not have reached
// the disk.
void EndHeldRun(LostRun& run) {
  HeldDestination& held = run.held;
  if (held.directory.empty()) return;
  HostError closed = held.target.fd >= 0 ? HostClose(held.target.fd) : HostOk;
  const PString flowPath = held.target.path;
  held = HeldDestination{};
  HostDropFlag();
  if (closed != HostOk) IoErrorStop(closed, true, flowPath);
}

// Whether LOST holds the busy flag of the destination.
bool Holds(const LostRun& run, const PString& directory, const PString& baseName) {
  return !run.held.directory.empty() && run.held.directory == directory && run.held.baseName == baseName;
}

// How the flow files of a destination are searched before its flag is
// taken: trusting the kept texts where LOST holds the flag already.
Search SearchBefore(const LostRun& run, const PString& directory, const PString& baseName) {
  return Holds(run, directory, baseName) ? Search::Held : Search::Plain;
}

// Ends the held run unless its destination is the one given.
void EndHeldRunUnless(LostRun& run, const PString& directory, const PString& baseName) {
  if (!Holds(run, directory, baseName)) EndHeldRun(run);
}

// Whether the path can stand in a flow-file line: a control character
// would split the line (CR, LF), end the text (Ctrl-Z) or never be found
// by a search, so the bundle would be attached again on every run.
bool FitsFlowLine(const PString& path) {
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// The bundle's name for the console, its control characters shown as '?'
// so that the line stays one line.
PString ShownName(const PString& name) {
  PString shown = name;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return shown;
}

void Verdict(int colour, const PString& text) {
  SetTextColour(colour);
  ConsoleWriteLine(text);
}

void VerdictError(LostRun& run) {
  run.failed = true;
  Verdict(ColourError, "error");
}

// The start of a bundle's console line.
void FoundLine(const PString& bundle, const PString& linkText) {
  SetTextColour(ColourNormal);
  ConsoleWrite("Found: " + ShownName(bundle) + " for " + linkText + ", ");
}

void CreatingFlavour(char flavour) {
  SetTextColour(ColourSuccess);
  ConsoleWrite(PString("creating ") + flavour + "lo, ");
}

// Where a lost bundle is attached: the bundle, the directory of the
// destination's flow files and busy flag, the destination, and the marker
// of the line.
struct Attachment {
  PString bundle;  // the name as shown
  PString path;    // the bundle's path as stored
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

// Takes the destination's busy flag, unless LOST holds it already: a flag
// of another program makes the destination busy, and so does a point
// directory that cannot be made. The verdict is said where the flag is not
// taken.
bool HoldDestination(LostRun& run, const Attachment& at, const PString& baseName) {
  if (!run.held.directory.empty()) return true;
  const PString linkText = LinkText(at.link);
  DirEntry found;
  if (!at.directoryMissing && FindNamedEntry(run.names, JoinPath(at.directory, baseName + "bsy"), found)) {
    FoundLine(at.bundle, linkText);
    Verdict(ColourError, "busy");
    return false;
  }
  // A point directory made for the flow file stays, as a mailer would
  // make it; made by someone else meanwhile, it serves the same.
  HostError made = at.directoryMissing ? HostMakeDirectory(at.directory) : HostOk;
  FlagResult flag = made == HostOk || made == HostExists
                        ? TakeBusyFlag(JoinPath(at.directory, LowerText(baseName) + "bsy"))
                        : FlagResult::Failed;
  if (flag == FlagResult::Busy) {
    FoundLine(at.bundle, linkText);
    Verdict(ColourError, "busy");
    return false;
  }
  if (flag == FlagResult::Failed) {
    FoundLine(at.bundle, linkText);
    CreatingFlavour(run.flavour);
    VerdictError(run);
    return false;
  }
  run.held.directory = at.directory;
  run.held.baseName = baseName;
  return true;
}

// The second part of the found line, once the destination is known: the
// busy test and the flag (unless held since an earlier bundle), the search
// again under the flag, and the append.
void Attach(LostRun& run, const Attachment& at) {
  const PString baseName = LinkBaseName(at.link);
  EndHeldRunUnless(run, at.directory, baseName);
  const bool heldBefore = Holds(run, at.directory, baseName);
  if (!HoldDestination(run, at, baseName)) return;

  // Flow files are read and changed only under the flag: a tosser may
  // have listed the bundle before it gave the flag up, or a mailer sent
  // and removed it. Where the flag was held already, the searches of this
  // bundle and its entry's facts came under it.
  Listing held = Listing::Unlisted;
  if (!heldBefore) {
    held = FindListing(run, at.directory, baseName, at.path, Search::Strict);
    HostFileInfo bundleNow;
    // The flag goes at once where nothing is appended: a search that
    // found the bundle listed did not look at every flow file, so the
    // kept texts could not serve the next bundles under it.
    if (held == Listing::Listed || HostStatPath(at.path, bundleNow) != HostOk || bundleNow.size == 0) {
      return EndHeldRun(run);
    }
  }
  FoundLine(at.bundle, LinkText(at.link));
  CreatingFlavour(run.flavour);
  if (held == Listing::Unknown) {
    EndHeldRun(run);
    return VerdictError(run);
  }

  AppendTarget& target = run.held.target;
  if (target.fd < 0) {
    // An existing flow file of the flavour counts whatever its letter
    // case; a new one gets the lower-case name that Unix mailers look for.
    const PString flowName = baseName + run.flavour + "lo";
    DirEntry found;
    const bool flowExists = FindNamedEntry(run.names, JoinPath(at.directory, flowName), found);
    target.path = JoinPath(at.directory, flowExists ? found.storedName : LowerText(flowName));
    if (OpenForAppend(target) != HostOk) {
      EndHeldRun(run);
      return VerdictError(run);
    }
  }
  AppendLine(run.flows, target, at.marker, at.path);
  Verdict(ColourSuccess, "done");
}

void HandleBundle(LostRun& run, const PString& directory, const DirEntry& entry) {
  const PString bundle = UpperText(entry.name);
  if (!IsBundleName(bundle)) return;
  // A bundle cut to nothing after it was sent waits for the tosser to use
  // it again; attaching it would send an empty file on every run. What is
  // not a regular file is no bundle to send.
  if (entry.size == 0 || !entry.regular) return;

  // The destination that the name gives is searched first: a bundle that
  // its flow files list costs no more than that.
  Attachment at;
  at.bundle = bundle;
  at.path = JoinPath(directory, entry.storedName);
  at.directory = directory;
  at.link = BundleLink(directory, bundle, run.mainAka);
  Listing listing =
      FindListing(run, directory, LinkBaseName(at.link), at.path, SearchBefore(run, directory, LinkBaseName(at.link)));
  if (listing == Listing::Listed) return EndHeldRunUnless(run, directory, LinkBaseName(at.link));

  // The packet inside names the true destination; a bundle that gives none
  // keeps the one of its name.
  std::optional<FidoAddress> destination;
  if (listing == Listing::Unlisted) destination = BundleDestination(at.path);
  if (destination) {
    FidoAddress address = *destination;
    if (address.zone == 0) address.zone = run.zone;
    const LinkPlace link = DestinationLink(address);
    if (address.zone != run.zone) {
      EndHeldRun(run);
      FoundLine(at.bundle, ZoneLinkText(link));
      return Verdict(ColourError, "other zone");
    }
    const PString place = link.inPointDirectory ? PointDirectory(run, address, at.directoryMissing) : run.outbound;
    const bool searched = place == directory && LinkBaseName(link) == LinkBaseName(at.link);
    at.directory = place;
    at.link = link;
    if (!searched && !at.directoryMissing) {
      listing = FindListing(run, place, LinkBaseName(link), at.path, SearchBefore(run, place, LinkBaseName(link)));
      if (listing == Listing::Listed) return EndHeldRunUnless(run, place, LinkBaseName(link));
    }
  }
  // A name that the tosser gives the destination again is cut to nothing
  // after sending; any other is deleted.
  at.marker = IsNameRuleName(directory, bundle, at.link, run.mainAka) ? '#' : '^';

  if (listing == Listing::Unknown || !FitsFlowLine(at.path)) {
    // Nothing is appended where it is not known that the bundle is
    // unlisted, or where its line could never be found again.
    EndHeldRunUnless(run, at.directory, LinkBaseName(at.link));
    FoundLine(at.bundle, LinkText(at.link));
    CreatingFlavour(run.flavour);
    return VerdictError(run);
  }
  Attach(run, at);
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
        if (IsPointDirectoryName(entry.name)) {
          EndHeldRun(run);
          WalkDirectory(run, JoinPath(path, entry.storedName), false);
        }
        continue;
      }
      HandleBundle(run, path, entry);
    }
    // The run of bundles ends with the directory's walk.
    EndHeldRun(run);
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
