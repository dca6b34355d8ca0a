// The LOST command: every ArcMail bundle of the outbound and its point
// directories that no flow file of its destination names is attached again
// to the destination's flow file of the chosen flavour.
#include "outbound/lost.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/console.h"
#include "host/file_system.h"
#include "host/paths.h"
#include "host/process.h"
#include "host/system.h"
#include "outbound/bundle_packet.h"
#include "outbound/find_entry.h"
#include "outbound/flow_cache.h"
#include "outbound/link_place.h"
#include "outbound/name_index.h"
#include "outbound/names.h"
#include "outbound/text_file.h"
#include "outbound/walk.h"
#include "text/dos_time.h"

namespace {

// What the Ctrl-Z cut of an append looks at: the end of the file.
constexpr int64_t CtrlZWindow = 128;
// The lost bundles looked at before they are attached: their packets are
// read while no flag is held, and a run of them for one destination is
// then attached under one flag.
constexpr size_t PendingLimit = 64;
constexpr size_t PendingDestinationLimit = 16 * PendingLimit;

// The flow files of a destination, as the directory's name index last
// gave them, and their kept texts.
struct DestinationFlows {
  uint64_t generation = 0;
  std::vector<FlowText*> texts;  // each knows its file's path
};

// The flow file being appended to.
struct AppendTarget {
  PString path;
  OpenFile directory;  // the open directory of the file, held by the destination
  PString name;        // the file's name in it
  OpenFile file;
  bool created = false;        // created for this append
  int64_t size = 0;            // after the Ctrl-Z cut
  bool lineEnded = true;       // the text ends with a line end, or is empty
  const char* lineEnd = "\n";  // of the lines appended: LF, or CR LF as the text's last line ends
  FileFacts opened;            // the file before the cut
};

// The destination whose busy flag LOST holds, and its flow file, kept open
// while the next lost bundles of the directory go to the same destination:
// a hub's outbound holds many bundles for one link, and one flag for all of
// them spares the mailer a flag that comes and goes with every bundle.
struct HeldDestination {
  PString directory;    // of the flag and the flow file; empty when none is held
  OpenFile handle;      // that directory, open
  PString baseName;     // the destination's base name in that directory
  AppendTarget target;  // the flow file, once a line was appended (open)
};

// What becomes of a lost bundle: attached, or only said.
enum class Outcome {
  Attach,
  Error,       // it cannot be known to be unlisted, or its line never found again
  OtherZone,   // for a zone that has no outbound to be named
  CantRead,    // the bundle could not be opened or read
  Unreadable,  // an archive that gives no packet, named for a link that is not there
  Damaged,     // a ZIP without its end record, which no tosser unpacks
  Empty,       // only planned: an empty bundle that no flow file names
};

// Where a lost bundle is attached: the bundle, the directory of the
// destination's flow files and busy flag, the destination, and the marker
// of the line.
struct Attachment {
  PString bundle;  // the name as shown
  PString path;    // the bundle's path as stored
  // The walk's search of the bundle's directory, kept until the bundle is
  // settled, its open directory, and the bundle's name there: the bundle
  // is looked at again under the flag through the open directory.
  std::shared_ptr<DirectorySearch> walk;
  OpenFile walked;
  PString stored;
  PString directory;              // of the destination's busy flag and the flow file appended to
  std::vector<PString> searched;  // whose flow files of the destination are searched
  // Directories still to be made, outermost first, each with the directory
  // whose owner it gets: a zone outbound, a point directory.
  std::vector<std::pair<PString, PString>> missing;
  LinkPlace link;
  bool otherZone = false;  // in another zone's outbound: shown with the zone
  char marker = '#';
  Outcome outcome = Outcome::Attach;
  int64_t modified = 0;  // Empty: the bundle's last modification (Unix time)
};

// What one run of LOST keeps until it ends: the command's arguments, the
// directories' name indexes, the flow-file texts read so far and the flow
// files of each destination searched.
struct LostRun {
  explicit LostRun(FileSystem& fileSystem) : fs(fileSystem), names(fileSystem) {}
  FileSystem& fs;
  FidoAddress mainAka;
  char flavour = 'F';
  int64_t staleFlagSeconds = DefaultStaleFlagSeconds;
  PString outbound;      // the outbound directory being walked, with its separator
  int16_t zone = 0;      // the zone of its links
  int16_t baseZone = 0;  // the zone of its family's outbound without a zone in its name
  PString mainOutbound;  // that outbound, named as given, with its separator
  NameIndexes names;
  FlowTexts flows;
  WalkStack walk;
  std::unordered_map<PString, DestinationFlows> destinations;  // by search pattern
  HeldDestination held;
  std::vector<Attachment> pending;  // looked at, not yet attached or said
  bool failed = false;              // a bundle could not be attached, or the outbound not searched
  // Where a run that changes nothing puts what it would do; null for a run
  // that does it.
  std::vector<LostPlan>* plans = nullptr;
  const PlanVisitor* visit = nullptr;  // of the run that changes nothing, where it has one
  // The busy flag and flow file planned for the last destination: the
  // bundles of one destination come one after another.
  PString plannedDestination;
  LostPlan planned;
  // The directory that SeparateParentOf last answered for, and its answer.
  PString separateFor;
  PString separateParent;
  WantedText wanted;  // the path that FindListing looks for, made ready
  // Whether each of the destination's kept texts names that path, as
  // FindListing's first pass found.
  std::vector<uint8_t> textHolds;
  // The directories that flow-file lines name, by the text of the line, and
  // what they are: looked up once a run.
  std::unordered_map<PString, std::optional<FileIdentity>> directories;
};

// What a search of a destination's flow files found out about a bundle.
enum class Listing { Listed, Unlisted, Unknown };

// Whether the search cannot go on past a stat that failed so: anything but
// an entry that went away or a link that leads nowhere leaves it unknown
// whether the file names the bundle.
bool StatLeavesDoubt(HostError error) {
  return !IsAbsence(error);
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

// The directory that a path names, as the file system tells it apart from
// any other, looked up once a run; none where it is no directory.
const std::optional<FileIdentity>& DirectoryIdentity(LostRun& run, const PString& directory) {
  auto [at, added] = run.directories.try_emplace(directory);
  if (added) {
    FileFacts facts;
    if (run.fs.Stat(AsGiven, directory, true, facts) == HostOk && facts.IsDirectory()) at->second = facts.identity;
  }
  return at->second;
}

// Whether a line of the kept text names the bundle's file by another path
// to its directory: the outbound given through a symbolic link while the
// tosser writes the real path, or the other way round, or another name of
// the directory. Only a line that ends in the bundle's name is looked at:
// its file is read again for the line as written, and the directory that
// the line names (a whole path) is looked up once a run.
bool ListedByAnotherPath(LostRun& run, FlowText& text, const PString& path) {
  const PString directory = DirectoryPart(path);
  if (directory.empty()) return false;
  const PString ending = PString(1, PathSeparator) + UpperText(path.substr(directory.size())) + "\n";
  if (text.lines.find(ending) == PString::npos) return false;
  const std::optional<FileIdentity>& bundleDirectory = DirectoryIdentity(run, directory);
  if (!bundleDirectory) return false;
  std::string asRead;
  bool holds = false;
  if (ReadFlowText(run.fs, run.flows, *text.path, text, WantedText{}, holds, &asRead) != HostOk) return false;
  for (size_t start = 0; start < asRead.size();) {
    size_t end = asRead.find('\n', start);
    if (end == std::string::npos) end = asRead.size();
    PString line = asRead.substr(start, end - start);
    start = end + 1;
    ToProgramSeparators(line);
    const size_t from = line.find_first_not_of("#^~-@!");
    const size_t slash = line.rfind(PathSeparator);
    if (from == PString::npos || slash == PString::npos || slash < from ||
        UpperText(line.substr(slash)) + "\n" != ending) {
      continue;
    }
    const PString named = line.substr(from, slash + 1 - from);
    // A relative path leads where the mailer's working directory is,
    // which is not known here.
    const bool whole = named[0] == PathSeparator || (named.size() > 2 && named[1] == ':' && named[2] == PathSeparator);
    if (!whole || SameUpperText(named, directory)) continue;
    if (DirectoryIdentity(run, named) == bundleDirectory) return true;
  }
  return false;
}

Listing FindListing(LostRun& run, const PString& directory, const PString& baseName, const PString& path,
                    Search search) {
  WantedText& wanted = run.wanted;
  PrepareWantedText(wanted, path);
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
  // First the files whose kept texts name the path, then the others. Each
  // kept text is tested once, in the first pass, and its file is looked at
  // in the pass that the test calls for.
  std::vector<uint8_t>& holding = run.textHolds;
  holding.assign(flows.texts.size(), 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < flows.texts.size(); ++k) {
      FlowText* text = flows.texts[k];
      if (pass == 0) holding[k] = FlowTextHolds(*text, wanted) ? 1 : 0;
      if ((pass == 0) != (holding[k] != 0)) continue;
      // A kept text also serves without a stat while no change notice
      // told of a change in its directory since it last served, and in a
      // run that takes each directory as it was first listed.
      if (text->kept && (search == Search::Held || run.names.asListed || (stamp != 0 && text->confirmedAt == stamp))) {
        if (pass == 0) return Listing::Listed;
        continue;
      }
      // A kept text is checked by a stat; a file without one is opened at
      // once, and a failed open is weighed by the stat it saved.
      FileFacts facts;
      if (text->kept) {
        if (HostError error = run.fs.Stat(AsGiven, *text->path, true, facts)) {
          if (StatLeavesDoubt(error)) return Listing::Unknown;
          continue;
        }
        if (FlowTextServes(*text, facts)) {
          text->confirmedAt = stamp;
          if (pass == 0) return Listing::Listed;
          continue;
        }
      }
      bool holds = false;
      if (HostError error = ReadFlowText(run.fs, run.flows, *text->path, *text, wanted, holds)) {
        // Gone: it lists nothing, and neither does a symbolic link, which
        // is never read. Not to be looked at: the answer is in doubt.
        // There but not to be opened: the program stops.
        if (HostError looked = run.fs.Stat(AsGiven, *text->path, true, facts)) {
          if (StatLeavesDoubt(looked)) return Listing::Unknown;
          continue;
        }
        if (facts.kind == FileKind::Link) continue;
        StopOnIoError(error, false, *text->path);
      }
      text->confirmedAt = stamp;
      if (holds) return Listing::Listed;
    }
  }
  for (FlowText* text : flows.texts) {
    if (text->kept && ListedByAnotherPath(run, *text, path)) return Listing::Listed;
  }
  return Listing::Unlisted;
}

// Verdicts of taking the destination's busy flag.
enum class FlagResult { Taken, Busy, Failed };

// Takes the busy flag for the time of the append, so that a mailer or a
// tosser that honours it keeps off the flow file meanwhile. It holds the
// process id, one line, from the moment that it is there: should KELVA be
// killed outright, the flag left behind names the process that made it,
// for the sysop to look for; a flag that cannot be given it is not taken.
// Made by root, the flag belongs to the owner of its directory, as the
// mailer must be able to remove it should KELVA die before it does.
// error tells why a flag was not taken.
FlagResult TakeBusyFlag(FileSystem& fs, OpenFile directory, const PString& name, HostError& error) {
  OpenFile flag;
  const std::string pid = std::to_string(HostProcessId()) + "\n";
  error = fs.TakeFlag(directory, name, pid, flag);
  if (error == HostExists) return FlagResult::Busy;
  if (error != HostOk) return FlagResult::Failed;
  if ((error = fs.GiveOwner(flag, directory)) != HostOk) {
    fs.DropFlag();
    return FlagResult::Failed;
  }
  return FlagResult::Taken;
}

// Closes the target after a failure; one created for the append goes again,
// so that no empty flow file is left.
void AbandonTarget(FileSystem& fs, AppendTarget& target) {
  fs.Close(target.file);
  if (target.created) fs.Remove(target.directory, target.name, false);
}

// Reads the end of the flow file open for appending: cuts the text at the
// first Ctrl-Z among its last 128 bytes, and finds how its last line ends.
// The lines appended end as that line does: LF where it ends with a bare
// LF (Unix tossers write so, and their tools read only that), CR LF where
// it ends with CR LF or CR. A last line without a line end is judged by
// the line end before it; a text with none at all gets LF.
HostError ReadTail(FileSystem& fs, AppendTarget& target) {
  // One byte more than the Ctrl-Z window: the CR before an LF at its start.
  char tail[CtrlZWindow + 1];
  const int64_t start = target.size > CtrlZWindow ? target.size - CtrlZWindow - 1 : 0;
  const size_t want = static_cast<size_t>(target.size - start);
  size_t got = 0;
  HostError error = fs.ReadAt(target.file, start, tail, want, got);
  // A tail that cannot be read whole cannot be judged: no append.
  if (error == HostOk && got != want) error = HostFailed;
  if (error != HostOk) return error;
  size_t kept = got;
  for (size_t i = start > 0 ? 1 : 0; i < got; ++i) {
    if (tail[i] == CtrlZ) {
      kept = i;
      target.size = start + static_cast<int64_t>(i);
      if ((error = fs.Truncate(target.file, target.size)) != HostOk) return error;
      break;
    }
  }
  if (kept == 0) return HostOk;
  target.lineEnded = tail[kept - 1] == '\r' || tail[kept - 1] == '\n';
  for (size_t i = kept; i-- > 0;) {
    if (tail[i] == '\r') target.lineEnd = "\r\n";
    if (tail[i] == '\n') target.lineEnd = i > 0 && tail[i - 1] == '\r' ? "\r\n" : "\n";
    if (tail[i] == '\r' || tail[i] == '\n') break;
  }
  return HostOk;
}

// The reason, when there is one, that an existing flow file is not to be
// written: one with another name elsewhere (a hard link) would change a
// file that is not the mailer's to read, and one owned by neither the
// owner of its directory (the mailer's user) nor root is another user's.
PString RefusedFlowFile(const FileFacts& facts, const FileFacts& directory) {
  if (facts.links > 1) return "flow file has " + std::to_string(facts.links) + " links";
  if (facts.owner != directory.owner && facts.owner != 0)
    return "flow file owned by user " + std::to_string(facts.owner);
  return PString();
}

// Opens the flow file for appending, creating it when it is missing, and
// cuts it at a Ctrl-Z near its end. Answers 0 or the failure. A symbolic
// link in the flow file's place, or what is not a regular file, is refused;
// so is an existing one that RefusedFlowFile refuses, and refusal says why.
HostError OpenForAppend(FileSystem& fs, AppendTarget& target, PString& refusal) {
  OpenFile& file = target.file;
  HostError error = fs.Open(target.directory, target.name, OpenMode::Append, file);
  FileFacts facts;
  if (error == HostPathNotFound && fs.Stat(target.directory, target.name, false, facts) == HostOk &&
      facts.kind == FileKind::Link) {
    refusal = "flow file is a symbolic link";
    return error;
  }
  if (error == HostNotFound) {
    error = fs.Open(target.directory, target.name, OpenMode::CreateNew, file);
    target.created = error == HostOk;
    // Someone created it meanwhile: append to theirs.
    if (error == HostExists) error = fs.Open(target.directory, target.name, OpenMode::Append, file);
    // Made by root, it belongs to the owner of its directory, whose
    // mailer must read it and remove it once everything is sent.
    if (target.created && (error = fs.GiveOwner(file, target.directory)) != HostOk) {
      AbandonTarget(fs, target);
      return error;
    }
  }
  if (error != HostOk) return error;

  error = fs.StatOpen(file, facts);
  // A FIFO or a device is no flow file, whatever its name.
  if (error == HostOk && !facts.IsRegular()) {
    refusal = "flow file is not a regular file";
    error = HostAccessDenied;
  }
  FileFacts directory;
  if (error == HostOk && !target.created && (error = fs.StatOpen(target.directory, directory)) == HostOk) {
    refusal = RefusedFlowFile(facts, directory);
    if (!refusal.empty()) error = HostAccessDenied;
  }
  target.opened = facts;
  target.size = facts.size;
  target.lineEnded = true;
  target.lineEnd = "\n";
  if (error == HostOk && facts.size > 0) error = ReadTail(fs, target);
  if (error != HostOk) AbandonTarget(fs, target);
  return error;
}

// Appends the marker and the path as one whole line in one write. A line
// that cannot be written whole is taken back (a flow file created for it
// goes again), and the program stops. The kept text of the flow file
// learns of the line. The file stays open for the next line.
void AppendLine(FileSystem& fs, FlowTexts& flows, AppendTarget& target, char marker, const PString& path) {
  std::string line = target.lineEnded ? "" : target.lineEnd;
  line += marker + path + target.lineEnd;
  if (HostError error = fs.Write(target.file, line.data(), line.size())) {
    if (!target.created) fs.Truncate(target.file, target.size);
    AbandonTarget(fs, target);
    StopOnIoError(error, true, target.path);
  }
  FileFacts appended;
  if (fs.StatOpen(target.file, appended) != HostOk) appended = FileFacts{};
  NoteFlowFileAppend(flows, target.path, target.opened, target.size, static_cast<int64_t>(line.size()), appended);
  // The next line follows this one: the file holds a line now, and a
  // failure from here on takes back only that line.
  target.opened = appended;
  target.size += static_cast<int64_t>(line.size());
  target.lineEnded = true;
  target.created = false;
}

// The name of a destination's busy flag that LOST makes: in lower case,
// as Unix mailers make and look for it.
PString FlagName(const PString& baseName) {
  return LowerText(baseName) + "bsy";
}

// Closes the held flow file and gives up the held flag. A flow file that
// cannot be closed stops the program, as its lines may not have reached
// the disk.
void EndHeldRun(LostRun& run) {
  HeldDestination& held = run.held;
  if (held.directory.empty()) return;
  const HostError closed = held.target.file.IsOpen() ? run.fs.Close(held.target.file) : HostOk;
  // A flag that stays behind keeps the mailer off the link until someone
  // removes it: the program stops and names it. It is still held then, for
  // the stop to try again.
  if (HostError dropped = run.fs.DropFlag()) {
    StopOnIoError(dropped, true, JoinPath(held.directory, FlagName(held.baseName)));
  }
  const PString flowPath = held.target.path;
  // Only read from: a failed close loses nothing.
  run.fs.Close(held.handle);
  held = HeldDestination{};
  if (closed != HostOk) StopOnIoError(closed, true, flowPath);
}

// Lets go of the held destination when the run stops (an I/O error, or
// memory run out): a flow file made for a line that it never got goes
// while the flag still keeps others off it, then the flag goes. Nothing
// that fails from here on is told.
void LetGo(LostRun& run) {
  HeldDestination& held = run.held;
  if (held.target.file.IsOpen()) AbandonTarget(run.fs, held.target);
  // Also a flag taken a moment ago that the run does not hold yet.
  run.fs.DropFlag();
  if (held.handle.IsOpen()) run.fs.Close(held.handle);
  held = HeldDestination{};
}

// Whether LOST holds the busy flag of the destination.
bool Holds(const LostRun& run, const PString& directory, const PString& baseName) {
  return !run.held.directory.empty() && run.held.directory == directory && run.held.baseName == baseName;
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

// "error", and in parentheses why where that is known.
void VerdictError(LostRun& run, const PString& why = PString()) {
  run.failed = true;
  Verdict(ColourError, why.empty() ? PString("error") : "error (" + why + ")");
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

PString ShownLink(const Attachment& at) {
  return at.otherZone ? ZoneLinkText(at.link) : LinkText(at.link);
}

// The directory of the name in base, in any letter case, or the name as
// given where there is none; a name not yet there is noted as missing,
// with the owner's model for when it is made.
PString FindDirectory(LostRun& run, const PString& base, const PString& name, const PString& model, Attachment& at) {
  DirEntry found;
  const PString path = JoinPath(base, name);
  if (at.missing.empty() && FindNamedEntry(run.names, path, found) && (found.attributes & AttrDirectory) != 0) {
    return AsDirectory(JoinPath(base, found.storedName));
  }
  at.missing.emplace_back(AsDirectory(path), model);
  return AsDirectory(path);
}

// The directories of the directory's name beside it in any letter case
// (139C0034.PNT and 139c0034.pnt), in name order; the directory alone
// where there is no other. A point's flow files may lie in any of them.
std::vector<PString> SameNamedDirectories(LostRun& run, const PString& directory, NoticeUse use = NoticeUse::Read) {
  const PString path = directory.substr(0, directory.size() - 1);
  const PString parent = DirectoryPart(path);
  if (parent.empty() || HoldsWildcard(path.substr(parent.size()))) return {directory};
  // Where the index counts no other name of its form, it stands alone:
  // told without working out which names match.
  const NameForms forms = NamesOfForm(run.names, path, use);
  if (forms == NameForms::None || forms == NameForms::AtMostOne) return {directory};
  const NameMatches& matches = MatchingNames(run.names, path, use);
  if (matches.names.size() <= 1) return {directory};
  // The answer stays as it is while only the file system is asked.
  std::vector<PString> found;
  for (const PString& name : matches.names) {
    FileFacts facts;
    const PString other = JoinPath(parent, name);
    if (run.fs.Stat(AsGiven, other, true, facts) == HostOk && facts.IsDirectory()) {
      found.push_back(AsDirectory(other));
    }
  }
  if (found.empty()) found.push_back(directory);
  return found;
}

// Searches the destination's flow files in each of the directories.
Listing FindListingIn(LostRun& run, const std::vector<PString>& directories, const PString& baseName,
                      const PString& path, Search search) {
  bool unknown = false;
  for (const PString& directory : directories) {
    const Listing listing = FindListing(run, directory, baseName, path, search);
    if (listing == Listing::Listed) return listing;
    unknown |= listing == Listing::Unknown;
  }
  return unknown ? Listing::Unknown : Listing::Unlisted;
}

// Where a line for the destination goes: the first of the directories
// that holds its flow files, else the first of them.
PString FlowDirectory(LostRun& run, const std::vector<PString>& directories, const PString& baseName) {
  if (directories.size() > 1) {
    for (const PString& directory : directories) {
      if (!MatchingNames(run.names, JoinPath(directory, baseName + "?lo")).names.empty()) return directory;
    }
  }
  return directories.front();
}

// Opens a directory that LOST writes in: the outbound as it was given, and
// below it, or below its parent for another zone's outbound, no symbolic
// link, so that nothing is made or changed elsewhere through one.
HostError OpenWriteDirectory(const LostRun& run, const PString& directory, OpenFile& handle) {
  PString base = run.outbound;
  if (directory.compare(0, base.size(), base) != 0) base = DirectoryPart(base.substr(0, base.size() - 1));
  if (directory.compare(0, base.size(), base) != 0) return HostPathNotFound;
  return run.fs.OpenBelow(base, directory.substr(base.size()), handle);
}

// Makes a directory that the destination's files go into, inside its
// parent as opened without following links. Made by root, it belongs to
// the owner of the model, and goes again where it cannot be given away.
// Made by someone else meanwhile, it serves the same.
HostError MakeDirectory(const LostRun& run, const PString& path, const PString& model) {
  const PString trimmed = path.substr(0, path.size() - 1);
  const PString parentPath = DirectoryPart(trimmed);
  const PString name = trimmed.substr(parentPath.size());
  ScopedFile parent(run.fs);
  HostError made = OpenWriteDirectory(run, parentPath, parent.file);
  if (made == HostOk) made = run.fs.MakeDirectory(parent.file, name);
  if (made == HostOk) {
    ScopedFile owner(run.fs);
    ScopedFile inside(run.fs);
    made = run.fs.OpenBelow(model, "", owner.file);
    if (made == HostOk) made = OpenWriteDirectory(run, path, inside.file);
    if (made == HostOk) made = run.fs.GiveOwner(inside.file, owner.file);
    if (made != HostOk) run.fs.Remove(parent.file, name, true);
  } else if (made == HostExists) {
    made = HostOk;
  }
  return made;
}

// "busy", or for a flag older than the stale age "busy, flag of" and the
// time it was made: the mailer that made it most likely died, and the link
// waits until the flag is removed, by the mailer or by hand. The flag
// stays, as it is not KELVA's; the run ends as failed so that whoever
// watches it hears of the stuck link.
void SayBusy(LostRun& run, const PString& flagPath) {
  FileFacts flag;
  const int64_t now = HostUnixTime();
  if (run.fs.Stat(AsGiven, flagPath, true, flag) == HostOk &&
      now - flag.modifiedNanoseconds / 1000000000 > run.staleFlagSeconds) {
    run.failed = true;
    const uint32_t packed = PackDosTime(flag.modifiedNanoseconds / 1000000000);
    return Verdict(ColourError, "busy, flag of " + PackedTimeText(packed).substr(0, 16));
  }
  Verdict(ColourError, "busy");
}

// The busy flag of another program in any directory searched for the
// destination's flow files, by its path; none where a directory is still
// to be made.
bool FindBusyFlag(LostRun& run, const Attachment& at, const PString& baseName, PString& flagPath) {
  if (!at.missing.empty()) return false;
  DirEntry found;
  for (const PString& directory : at.searched) {
    if (FindNamedEntry(run.names, JoinPath(directory, baseName + "bsy"), found)) {
      flagPath = JoinPath(directory, found.storedName);
      return true;
    }
  }
  return false;
}

// The name of the flow file of LOST's flavour that a line for the
// destination goes to: an existing one counts whatever its letter case; a
// new one gets the lower-case name that Unix mailers look for.
PString FlowFileName(LostRun& run, const Attachment& at, const PString& baseName) {
  const PString flowName = baseName + run.flavour + "lo";
  DirEntry found;
  return FindNamedEntry(run.names, JoinPath(at.directory, flowName), found) ? found.storedName : LowerText(flowName);
}

// Takes the destination's busy flag, unless LOST holds it already: a flag
// of another program, in any directory searched, makes the destination
// busy; a directory that cannot be made or opened is an error. The verdict
// is said where the flag is not taken.
bool HoldDestination(LostRun& run, const Attachment& at, const PString& baseName) {
  if (!run.held.directory.empty()) return true;
  const PString linkText = ShownLink(at);
  PString othersFlag;
  if (FindBusyFlag(run, at, baseName, othersFlag)) {
    FoundLine(at.bundle, linkText);
    SayBusy(run, othersFlag);
    return false;
  }
  // A zone outbound or point directory made for the flow file stays, as a
  // mailer would make it.
  HostError made = HostOk;
  for (const auto& [path, model] : at.missing) {
    if ((made = MakeDirectory(run, path, model)) != HostOk) break;
  }
  ScopedFile handle(run.fs);
  if (made == HostOk) made = OpenWriteDirectory(run, at.directory, handle.file);
  const PString flagName = FlagName(baseName);
  const PString flagPath = JoinPath(at.directory, flagName);
  FlagResult flag = made == HostOk ? TakeBusyFlag(run.fs, handle.file, flagName, made) : FlagResult::Failed;
  if (flag == FlagResult::Busy) {
    FoundLine(at.bundle, linkText);
    SayBusy(run, flagPath);
    return false;
  }
  if (flag == FlagResult::Failed) {
    const PString why = HostErrorText(made);
    FoundLine(at.bundle, linkText);
    CreatingFlavour(run.flavour);
    VerdictError(run, why);
    return false;
  }
  run.held.directory = at.directory;
  run.held.handle = handle.LetGo();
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
  // and removed it. Under a flag held since an earlier bundle's strict
  // search, the kept texts serve as they are.
  const Listing held = FindListingIn(run, at.searched, baseName, at.path, heldBefore ? Search::Held : Search::Strict);
  FileFacts bundleNow;
  const HostError looked = at.walked.IsOpen() && !PathTooLong(at.path)
                               ? run.fs.Stat(at.walked, at.stored, false, bundleNow)
                               : run.fs.Stat(AsGiven, at.path, false, bundleNow);
  const bool gone = looked != HostOk || !bundleNow.IsRegular() || bundleNow.size == 0;
  if (held == Listing::Listed || gone) {
    // The flag goes at once where nothing was appended under it: a strict
    // search that found the bundle listed did not look at every flow file,
    // so the kept texts could not serve the next bundles under it.
    if (!heldBefore) EndHeldRun(run);
    return;
  }
  FoundLine(at.bundle, ShownLink(at));
  CreatingFlavour(run.flavour);
  if (held == Listing::Unknown) {
    EndHeldRun(run);
    return VerdictError(run);
  }

  AppendTarget& target = run.held.target;
  if (!target.file.IsOpen()) {
    target.name = FlowFileName(run, at, baseName);
    target.path = JoinPath(at.directory, target.name);
    target.directory = run.held.handle;
    PString refusal;
    if (HostError error = OpenForAppend(run.fs, target, refusal)) {
      // The system's words, before the flag's removal meets others.
      const PString why = refusal.empty() ? PString(HostErrorText(error)) : refusal;
      EndHeldRun(run);
      return VerdictError(run, why);
    }
  }
  AppendLine(run.fs, run.flows, target, at.marker, at.path);
  Verdict(ColourSuccess, "done");
}

// Whether the link has anything in the directory already: a flow file,
// netmail, a busy flag, or for a node its point directory. A bundle whose
// archive cannot be read goes to its name's link only then: a time-stamp
// name makes one up that no mailer would ever call.
bool LinkIsKnown(LostRun& run, const PString& directory, const LinkPlace& link) {
  const NameMatches& matches = MatchingNames(run.names, JoinPath(directory, LinkBaseName(link) + "*"));
  for (const PString& name : matches.names) {
    const PString ext = UpperText(name.substr(name.size() >= 3 ? name.size() - 3 : 0));
    if (ext.size() == 3 &&
        (ext.substr(1) == "LO" || ext.substr(1) == "UT" || ext == "BSY" || (ext == "PNT" && !link.inPointDirectory))) {
      return true;
    }
  }
  return false;
}

// Where the destination's files lie for a packet's destination: the
// outbound, or another zone's beside it, and a point's directory there.
// False where another zone has no outbound to be named, or none that the
// walks would find.
bool PlaceDestination(LostRun& run, FidoAddress address, Attachment& at) {
  if (address.zone == 0) address.zone = run.zone;
  const LinkPlace link = DestinationLink(address);
  at.link = link;
  // Another zone's mail goes from that zone's outbound beside this one,
  // made when it is missing; the line names the bundle where it lies. The
  // zone outbounds are named after the main outbound as given (out.007
  // beside out, whatever the outbound walked: OUT.006), as binkd reads
  // them; the main outbound itself is that name alone, another letter
  // case of it being another directory.
  PString zoneOutbound = run.outbound;
  if (address.zone != run.zone) {
    at.otherZone = true;
    zoneOutbound = ZoneOutboundPath(run.mainOutbound, address.zone, run.baseZone);
    if (zoneOutbound.empty()) return false;
    const PString name = zoneOutbound.substr(0, zoneOutbound.size() - 1);
    const PString parent = DirectoryPart(name);
    // A name that the directory search does not list (in the DOS build, one
    // of no 8.3 form: outb.1000 for zone 4096) is a zone outbound that no
    // command's walk would come to, nor a mailer of that system make.
    if (!SystemListsStoredName(name.substr(parent.size()))) return false;
    FileFacts facts;
    if (address.zone != run.baseZone) {
      zoneOutbound = FindDirectory(run, parent, name.substr(parent.size()), run.outbound, at);
    } else if (run.fs.Stat(AsGiven, zoneOutbound, true, facts) != HostOk || !facts.IsDirectory()) {
      at.missing.emplace_back(zoneOutbound, run.outbound);
    }
  }
  at.directory = link.inPointDirectory ? FindDirectory(run, zoneOutbound, PointDirectoryName(address), zoneOutbound, at)
                                       : zoneOutbound;
  at.searched = {at.directory};
  if (link.inPointDirectory && at.missing.empty()) {
    at.searched = SameNamedDirectories(run, at.directory);
    at.directory = FlowDirectory(run, at.searched, LinkBaseName(link));
  }
  return true;
}

// The directory that an hpt .sep directory lies in, whose flow files list
// its bundles; empty for any other directory.
PString SeparateBundlesParent(const PString& directory) {
  const PString path = directory.substr(0, directory.size() - 1);
  const PString parent = DirectoryPart(path);
  return IsSeparateBundlesName(path.substr(parent.size())) ? parent : PString();
}

// The same, kept for the directory last asked about: a walk asks for
// each entry of the directory.
const PString& SeparateParentOf(LostRun& run, const PString& directory) {
  if (run.separateFor != directory) {
    run.separateFor = directory;
    run.separateParent = SeparateBundlesParent(directory);
  }
  return run.separateParent;
}

// The link that a bundle's place names: for a bundle that hpt keeps apart
// in a .sep directory the link that the directory names, for any other
// the one that the bundle's name gives.
LinkPlace NamedLink(const LostRun& run, const PString& directory, const PString& separate, const PString& bundle) {
  if (separate.empty()) return BundleLink(directory, bundle, run.mainAka);
  const PString name = directory.substr(separate.size(), directory.size() - separate.size() - 1);
  return FlowFileLink(separate, name, run.mainAka.zone);
}

// Looks at a bundle of a directory (its name upper-cased), before any flag
// is taken: whether it is lost, and where it goes. Its packet is read
// here, so that no flag waits on an archive being read. A lost bundle, or
// one to be said, joins the pending ones.
void ExamineEntry(LostRun& run, const PString& directory, DirEntry& entry, const PString& bundle) {
  // The destination that the name gives, or for a bundle that hpt keeps
  // apart in a .sep directory the link that the directory names, is
  // searched first: a bundle that its flow files list costs no more than
  // that, not even a look at the bundle itself.
  Attachment at;
  at.bundle = bundle;
  at.path = JoinPath(directory, entry.storedName);
  at.walk = entry.search;
  at.walked = EntryDirectory(entry);
  at.stored = entry.storedName;
  const PString& separate = SeparateParentOf(run, directory);
  const PString& flowDirectory = separate.empty() ? directory : separate;
  at.link = NamedLink(run, directory, separate, bundle);
  const PString baseName = LinkBaseName(at.link);
  // A point directory may have others of its name in another letter case.
  // They are first taken as the change notices applied so far give them,
  // which serves a bundle found listed; for any other they are taken as
  // they are now, and searched again where that differs.
  const auto searchNamed = [&](NoticeUse use) {
    at.searched = flowDirectory == run.outbound ? std::vector<PString>{flowDirectory}
                                                : SameNamedDirectories(run, flowDirectory, use);
    at.directory = FlowDirectory(run, at.searched, baseName);
    return FindListingIn(run, at.searched, baseName, at.path, Search::Plain);
  };
  Listing listing = searchNamed(NoticeUse::Applied);
  if (listing == Listing::Listed) return;
  if (flowDirectory != run.outbound) {
    std::vector<PString> now = SameNamedDirectories(run, flowDirectory, NoticeUse::Read);
    if (now != at.searched) {
      at.searched = std::move(now);
      at.directory = FlowDirectory(run, at.searched, baseName);
      listing = FindListingIn(run, at.searched, baseName, at.path, Search::Plain);
      if (listing == Listing::Listed) return;
    }
  }
  // An unlisted bundle is looked at as it is read; one that could not be
  // read, and one whose search was in doubt, by a stat.
  BundleRead read;
  if (listing == Listing::Unlisted) read = ReadBundle(run.fs, at.path, EntryDirectory(entry), entry.storedName);
  if (read.kind == BundleKind::NoFile) return;
  if (read.size < 0) {
    if (!LookAtEntry(run.fs, entry)) return;
    // A bundle that cannot even be looked at says nothing of itself.
    if (entry.lookFailure != HostOk) {
      at.outcome = Outcome::CantRead;
      run.pending.push_back(std::move(at));
      return;
    }
    read.size = entry.regular ? entry.size : -1;
    read.modifiedNanoseconds = UnpackDosTime(entry.time) * 1000000000;
  }
  // A bundle cut to nothing after it was sent waits for the tosser to use
  // it again; attaching it would send an empty file on every run. What is
  // not a regular file is no bundle to send.
  if (read.size <= 0) {
    if (run.plans != nullptr && read.size == 0) {
      at.outcome = Outcome::Empty;
      at.modified = read.modifiedNanoseconds / 1000000000;
      run.pending.push_back(std::move(at));
    }
    return;
  }

  if (listing == Listing::Unlisted) {
    switch (read.kind) {
      case BundleKind::NoFile:
        return;
      case BundleKind::Failed:
        at.outcome = Outcome::CantRead;
        run.pending.push_back(std::move(at));
        return;
      case BundleKind::Damaged:
        // Whatever link it is for, the other node's tosser would refuse
        // it: it waits until it is whole.
        at.outcome = Outcome::Damaged;
        run.pending.push_back(std::move(at));
        return;
      case BundleKind::Unreadable:
        // Kept for a link that is there (a .sep directory is one's); any
        // other is made up.
        if (separate.empty() && !LinkIsKnown(run, directory, at.link)) {
          at.outcome = Outcome::Unreadable;
          run.pending.push_back(std::move(at));
          return;
        }
        break;
      case BundleKind::NoArchive:
        break;
      case BundleKind::Packet: {
        // The packet inside names the true destination.
        const LinkPlace named = at.link;
        const std::vector<PString> namedSearched = at.searched;
        if (!PlaceDestination(run, read.destination, at)) {
          at.outcome = Outcome::OtherZone;
          run.pending.push_back(std::move(at));
          return;
        }
        const bool searched = at.searched == namedSearched && LinkBaseName(at.link) == LinkBaseName(named);
        if (!searched && at.missing.empty()) {
          listing = FindListingIn(run, at.searched, LinkBaseName(at.link), at.path, Search::Plain);
          if (listing == Listing::Listed) return;
        }
        break;
      }
    }
  }
  // A name that the tosser gives the destination again is cut to nothing
  // after sending; any other is deleted, as is a bundle for another zone,
  // which the tosser looks for in that zone's outbound, not where it lies.
  at.marker = !at.otherZone && IsNameRuleName(flowDirectory, bundle, at.link, run.mainAka) ? '#' : '^';
  // Nothing is appended where it is not known that the bundle is unlisted,
  // or where its line could never be found again.
  if (listing == Listing::Unknown || !FitsFlowLine(at.path)) at.outcome = Outcome::Error;
  run.pending.push_back(std::move(at));
}

// What LOST would do with a pending bundle, found as Attach finds it, but
// with no flag taken: the busy flag of another program, and the flow file
// and line of the append.
void PlanAttachment(LostRun& run, const Attachment& at) {
  LostPlan plan;
  plan.bundle = at.path;
  plan.link = ShownLink(at);
  plan.address = at.link.address;
  switch (at.outcome) {
    case Outcome::OtherZone:
      plan.action = LostAction::OtherZone;
      break;
    case Outcome::CantRead:
      plan.action = LostAction::CantRead;
      break;
    case Outcome::Unreadable:
      plan.action = LostAction::Unreadable;
      break;
    case Outcome::Damaged:
      plan.action = LostAction::Damaged;
      break;
    case Outcome::Error:
      plan.action = LostAction::Error;
      break;
    case Outcome::Empty:
      plan.action = LostAction::Empty;
      plan.modified = at.modified;
      break;
    case Outcome::Attach: {
      // No flag keeps the flow files still, so the search is not made
      // again: as they are, it answers as the first one did. The busy flag
      // and the flow file are looked up once for the bundles of one
      // destination that follow each other.
      const PString baseName = LinkBaseName(at.link);
      const PString destination = JoinPath(at.directory, baseName);
      if (destination != run.plannedDestination) {
        run.plannedDestination = destination;
        run.planned.flag.clear();
        const bool busy = FindBusyFlag(run, at, baseName, run.planned.flag);
        run.planned.action = busy ? LostAction::Busy : LostAction::Attach;
        run.planned.flowFile = busy ? PString() : JoinPath(at.directory, FlowFileName(run, at, baseName));
      }
      plan.action = run.planned.action;
      plan.flag = run.planned.flag;
      plan.flowFile = run.planned.flowFile;
      if (plan.action == LostAction::Busy) break;
      for (const auto& [path, model] : at.missing) plan.made.push_back(path);
      plan.line = at.marker + at.path;
      break;
    }
  }
  if (run.visit != nullptr && run.visit->plan) {
    run.visit->plan(plan);
  } else {
    run.plans->push_back(plan);
  }
}

// Says or attaches the pending bundles, in the order of the directory, and
// gives up the flag of the last run of them.
void SettlePending(LostRun& run, size_t count) {
  const auto settled = run.pending.begin() + static_cast<ptrdiff_t>(count);
  if (run.plans != nullptr) {
    for (auto at = run.pending.begin(); at != settled; ++at) PlanAttachment(run, *at);
    run.pending.erase(run.pending.begin(), settled);
    return;
  }
  for (auto next = run.pending.begin(); next != settled; ++next) {
    const Attachment& at = *next;
    if (at.outcome == Outcome::Attach) {
      Attach(run, at);
      continue;
    }
    EndHeldRunUnless(run, at.directory, LinkBaseName(at.link));
    FoundLine(at.bundle, ShownLink(at));
    switch (at.outcome) {
      case Outcome::OtherZone:
        Verdict(ColourError, "other zone");
        break;
      case Outcome::CantRead:
        run.failed = true;
        Verdict(ColourError, "can't read, error");
        break;
      case Outcome::Unreadable:
        run.failed = true;
        Verdict(ColourError, "unreadable archive, error");
        break;
      case Outcome::Damaged:
        run.failed = true;
        Verdict(ColourError, "damaged archive, error");
        break;
      default:
        CreatingFlavour(run.flavour);
        VerdictError(run);
        break;
    }
  }
  run.pending.erase(run.pending.begin(), settled);
  EndHeldRun(run);
}

void SettlePending(LostRun& run) {
  SettlePending(run, run.pending.size());
}

// Whether two pending bundles go to one destination: one busy flag serves both.
bool SameDestination(const Attachment& a, const Attachment& b) {
  return a.directory == b.directory && a.link.inPointDirectory == b.link.inPointDirectory &&
         LinkBaseName(a.link) == LinkBaseName(b.link);
}

// Settles the pending bundles once there are enough of them, but for the
// last destination's: its next bundles may follow, and one flag then
// serves them all. One destination's bundles wait for no more than
// PendingDestinationLimit of them.
void SettleWhenDue(LostRun& run) {
  std::vector<Attachment>& pending = run.pending;
  if (pending.size() < PendingLimit) return;
  size_t first = pending.size() - 1;
  while (first > 0 && SameDestination(pending[first - 1], pending.back())) --first;
  if (first == 0 && pending.size() < PendingDestinationLimit) return;
  SettlePending(run, first == 0 ? pending.size() : first);
}

// Walks a directory and the point directories in it. A directory that
// cannot be searched, or not whole, is said, as what is in it cannot be
// attached.
//
// The bundles are looked at a few at a time, their packets read while no
// flag is held, and then attached: those of one destination that follow
// each other under one flag.
void WalkDirectory(LostRun& run, const PString& directory) {
  if (directory.empty()) return;
  const PString path = AsDirectory(directory);
  const WalkStart start = EnterWalk(run.fs, run.walk, path);
  if (start == WalkStart::AlreadyWalked) return;
  DirEntry entry;
  // Only bundles lie in hpt's .sep directories: nothing of them to visit.
  const bool separateDirectory = !SeparateBundlesParent(path).empty();
  const bool visited = run.visit != nullptr && !separateDirectory;
  if (start == WalkStart::Entered) {
    if (visited) run.visit->directory(path);
    bool searching = false;
    const PString every = JoinPath(path, "*.*");
    // Only the entries that may be walked into are looked at here; a
    // bundle is looked at once it is known to be unlisted.
    while (FindEntryName(run.fs, every, entry, searching, &run.names)) {
      // Point directories are walked, and the directories in which hpt
      // keeps a link's bundles apart, but for those inside such a one.
      const bool walked = IsPointDirectoryName(entry.name) || (IsSeparateBundlesName(entry.name) && !separateDirectory);
      if (walked) {
        if (!LookAtEntry(run.fs, entry)) continue;
        if ((entry.attributes & AttrDirectory) != 0 || entry.lookFailure != HostOk) {
          SettlePending(run);
          WalkDirectory(run, JoinPath(path, entry.storedName));
          continue;
        }
      }
      const PString name = UpperText(entry.name);
      const bool bundle = IsBundleName(name);
      if (visited && !bundle) {
        run.visit->entry(path, entry, name);
        continue;
      }
      if (bundle) ExamineEntry(run, path, entry, name);
      SettleWhenDue(run);
      // A multitasking host gets its time slice back once per entry.
      YieldIfDue();
    }
    SettlePending(run);
    LeaveWalk(run.walk);
  }
  if (start == WalkStart::Unreachable || entry.failure != HostOk) {
    run.failed = true;
    Verdict(ColourError, "Can't search: " + path +
                             HostReasonText(start == WalkStart::Unreachable ? run.walk.unreachable : entry.failure));
  }
}

// Walks each outbound in turn with the main address of its zone: the one
// given where it is of that zone, else the node's address in that zone.
CommandResult WalkOutbounds(LostRun& run, const std::vector<ZoneOutbound>& outbounds, const LostRequest& request) {
  // No mailer of this outbound reads an .nlo file: N stands for normal
  // mail, the .flo file. An .nlo file that lists a bundle still counts, as
  // every flavour's flow file does.
  run.flavour = request.flavour == 'N' ? 'F' : request.flavour;
  run.staleFlagSeconds = request.staleFlagSeconds;
  try {
    for (const ZoneOutbound& outbound : outbounds) {
      if (!outbound.shown && run.plans == nullptr) SayOutbound(outbound.path);
      if (run.visit != nullptr) run.visit->outbound(outbound);
      run.outbound = outbound.path;
      run.zone = outbound.zone;
      run.baseZone = outbound.baseZone;
      run.mainOutbound = outbound.mainPath;
      run.mainAka = request.mainAka;
      for (const FidoAddress& aka : request.akas) {
        if (run.mainAka.zone == outbound.zone) break;
        if (aka.zone == outbound.zone) run.mainAka = aka;
      }
      WalkDirectory(run, outbound.path);
    }
  } catch (const IoStop& stop) {
    LetGo(run);
    return CommandResult{true, stop};
  } catch (const std::bad_alloc&) {
    // The program says it and ends; the flag must not stay behind.
    LetGo(run);
    throw;
  }
  return CommandResult{run.failed, std::nullopt};
}

}  // namespace

CommandResult ReattachLostBundles(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds,
                                  const LostRequest& request) {
  LostRun run(fs);
  return WalkOutbounds(run, outbounds, request);
}

CommandResult PlanLostBundles(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds, const LostRequest& request,
                              std::vector<LostPlan>& plans, const PlanVisitor* visit) {
  LostRun run(fs);
  run.plans = &plans;
  run.visit = visit;
  // Its plans tell of the outbound as the walk found it: no flag is taken
  // to confirm one, so each directory is taken as it was first listed.
  run.names.asListed = true;
  if (visit != nullptr && visit->flows) visit->flows(run.flows);
  return WalkOutbounds(run, outbounds, request);
}
