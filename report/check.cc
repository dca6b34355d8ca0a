// The CHECK command: LOST's own walk, changing nothing, for the lost
// bundles, and one walk of the outbounds as they are for the rest.
#include "report/check.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/paths.h"
#include "host/process.h"
#include "host/system.h"
#include "outbound/link_place.h"
#include "outbound/listing.h"
#include "outbound/lost.h"
#include "outbound/names.h"
#include "outbound/snapshot.h"
#include "outbound/text_file.h"
#include "outbound/walk.h"
#include "report/report_file.h"
#include "report/report_json.h"
#include "report/view.h"
#include "text/dos_time.h"

namespace {

// An empty bundle is one the tosser cut after it was sent, to be filled
// again for the same link; one older than this is no longer reused.
constexpr int64_t LeftOverSeconds = 30 * 24 * 3600;

struct KindText {
  const char* name;
  const char* label;
};

// In the order of FindingKind.
constexpr KindText KindTexts[] = {
    {"lost-bundle", "Lost bundle"},
    {"missing-file", "Missing file"},
    {"unusable-line", "Unusable line"},
    {"unread-flow-file", "Unread flow file"},
    {"unsent-netmail", "Unsent netmail"},
    {"stale-flag", "Stale busy flag"},
    {"held", "Held"},
    {"failed-tries", "Failed tries"},
    {"hold-only", "Hold only"},
    {"other-zone", "No zone outbound"},
    {"left-over", "Left-over"},
    {"out-of-reach", "Out of reach"},
};

const KindText& TextOf(FindingKind kind) {
  return KindTexts[static_cast<size_t>(kind)];
}

// A link's mail seen so far, by LinkKey, in the order first seen.
struct LinkMail {
  FidoAddress address;
  uint8_t flavours = 0;
};

struct CheckRun {
  explicit CheckRun(FileSystem& fileSystem) : fs(fileSystem), snapshots(fileSystem) {}
  FileSystem& fs;
  Snapshots snapshots;
  WalkStack walk;
  int16_t zone = 0;
  int64_t now = 0;
  int64_t staleFlagSeconds = DefaultStaleFlagSeconds;
  std::vector<Finding> findings;
  std::vector<LinkMail> links;
  std::unordered_map<uint64_t, size_t> linkAt;
  // The mailer runs as the user that owns the outbound being walked, in
  // that directory's group.
  uint32_t mailerUser = 0;
  uint32_t mailerGroup = 0;
  std::unordered_map<PString, bool> writableDirectories;  // by path, for deletes outside the walk
  std::unordered_set<PString> unreachable;                // said to be out of reach
  bool failed = false;                                    // a directory could not be searched
};

// What the mailer may do to a file or directory.
constexpr uint32_t MayRead = 4;
constexpr uint32_t MayWrite = 2;
constexpr uint32_t MayEnter = 1;

// Whether the mailer may do all of what is asked, by the permission bits of
// the class it is in for the file: its owner, its group, or the others.
// Root may do anything, and so may a mailer on a host without owners.
bool MailerMay(const CheckRun& run, uint32_t permissions, uint32_t owner, uint32_t group, uint32_t asked) {
  if (run.mailerUser == 0) return true;
  const uint32_t shift = owner == run.mailerUser ? 6 : group == run.mailerGroup ? 3 : 0;
  return ((permissions >> shift) & asked) == asked;
}

PString TimeText(int64_t unixTime) {
  return PackedTimeText(PackDosTime(unixTime)).substr(0, 16);
}

void Add(CheckRun& run, FindingKind kind, const PString& link, const PString& path, const PString& subject) {
  run.findings.push_back(Finding{kind, link, path, subject});
}

void NoteFlavours(CheckRun& run, const FidoAddress& address, uint8_t flavours) {
  const auto [at, added] = run.linkAt.emplace(LinkKey(address), run.links.size());
  if (added) run.links.push_back(LinkMail{address, 0});
  run.links[at->second].flavours |= flavours;
}

// Whether a name is a flow file's or a netmail packet's as mailers make
// them: eight hexadecimal digits, a dot, a flavour letter of those given
// and the ending.
bool IsMailerName(const PString& name, const char* letters, const char* ending) {
  if (name.size() != 12 || name[8] != '.' || !IsHexDigits(std::string_view(name).substr(0, 8))) return false;
  const PString tail = UpperText(name.substr(9));
  return tail.substr(1) == ending && PString(letters).find(tail[0]) != PString::npos;
}

// A name ending like a flow file's (.?lo) or a netmail packet's (.?ut).
bool EndsLike(const PString& name, const char* ending) {
  const size_t dot = name.rfind('.');
  return dot != PString::npos && name.size() - dot == 4 && UpperText(name.substr(dot + 2)) == ending;
}

// Said once for each file or directory, however many lines name it.
void OutOfReach(CheckRun& run, const PString& path, const PString& link, const char* what) {
  if (!run.unreachable.insert(path).second) return;
  Add(run, FindingKind::OutOfReach, link, path, path + ", the mailer cannot " + what + " it");
}

// The facts of a file that a flow-file line names, as the mailer opens the
// path exactly as written: from the snapshot of its directory where that
// holds the name as stored (each entry is looked at once), else by a stat.
// False where it is not there.
bool NamedFile(CheckRun& run, const PString& path, DirEntry& file) {
  const PString directory = DirectoryPart(path);
  const auto listed = run.snapshots.byDirectory.find(directory);
  if (listed != run.snapshots.byDirectory.end()) {
    const std::string_view name = std::string_view(path).substr(directory.size());
    std::vector<SnapshotEntry>& entries = listed->second.entries;
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const SnapshotEntry& entry, std::string_view wanted) { return NameOrderLess(entry.stored, wanted); });
    if (at != entries.end() && at->stored == name &&
        SnapshotEntryAt(run.snapshots, listed->second, directory, static_cast<size_t>(at - entries.begin()), file)) {
      return true;
    }
  }
  FileFacts facts;
  if (run.fs.Stat(AsGiven, path, true, facts) != HostOk) return false;
  DescribeEntry(facts, PString(), PString(), file);
  return true;
}

// Whether the mailer may remove names from the directory.
bool MailerMayDelete(CheckRun& run, const PString& directory) {
  const auto [at, added] = run.writableDirectories.try_emplace(directory, true);
  if (added) {
    FileFacts facts;
    if (run.fs.Stat(AsGiven, OpenedDirectory(directory), true, facts) == HostOk) {
      at->second = MailerMay(run, facts.permissions, facts.owner, facts.group, MayWrite | MayEnter);
    }
  }
  return at->second;
}

// Whether the mailer can send the file that a line names and then do to it
// what the line's marker asks: cut it (#) or delete it (^, -).
void CheckNamedFile(CheckRun& run, const PString& path, char marker, const DirEntry& file, const PString& link) {
  if (!MailerMay(run, file.permissions, file.owner, file.group, MayRead)) return OutOfReach(run, path, link, "read");
  if (marker == '#' && !MailerMay(run, file.permissions, file.owner, file.group, MayWrite)) {
    return OutOfReach(run, path, link, "cut");
  }
  if ((marker == '^' || marker == '-') && !MailerMayDelete(run, DirectoryPart(path))) {
    OutOfReach(run, path, link, "delete");
  }
}

// Reads the lines of a flow file: files that are not there, lines that no
// mailer can use, and a file left with sent lines only. Answers whether a
// line waits to be sent.
bool CheckFlowFile(CheckRun& run, const PString& path, const PString& link) {
  TextFile file;
  if (HostError error = OpenTextFile(run.fs, path, file)) {
    if (IsAbsence(error)) return false;
    run.failed = true;
    SetTextColour(ColourError);
    ConsoleWriteLine("can't open: " + path);
    return false;
  }
  if (!file.regular) file.atEnd = true;
  bool waiting = false;
  bool sent = false;
  for (int number = 1;; ++number) {
    PString line;
    bool got = false;
    if (HostError error = ReadTextLine(file, line, got)) {
      CloseTextFile(file);
      StopOnIoError(error, false, path);
    }
    if (!got) break;
    PString named;
    char marker = 0;
    switch (ReadFlowLine(line, named, marker)) {
      case FlowLine::Empty:
        break;
      case FlowLine::Sent:
        sent = true;
        break;
      case FlowLine::Unusable:
        Add(run, FindingKind::UnusableLine, link, path,
            path + ", line " + std::to_string(number) + ": \"" + line.substr(0, 64) + "\"");
        break;
      case FlowLine::Path: {
        DirEntry found;
        if (!NamedFile(run, named, found)) {
          Add(run, FindingKind::MissingFile, link, named, named + ", line " + std::to_string(number) + " of " + path);
        } else {
          waiting = true;
          CheckNamedFile(run, named, marker, found, link);
        }
        break;
      }
    }
  }
  CloseTextFile(file);
  if (sent && !waiting) Add(run, FindingKind::UnusableLine, link, path, path + ", sent lines only");
  return waiting;
}

void CheckStateFile(CheckRun& run, const PString& path, const DirEntry& entry, StateFile kind, const PString& link) {
  if (kind == StateFile::Busy || kind == StateFile::CallBusy) {
    const int64_t since = UnpackDosTime(entry.time);
    if (run.now - since > run.staleFlagSeconds) {
      Add(run, FindingKind::StaleFlag, link, path, path + ", of " + TimeText(since));
    }
    return;
  }
  PString bytes;
  bool regular = false;
  const size_t limit = kind == StateFile::Hold ? 64 : 5 + TryMessageLimit + 256;
  if (ReadFileStart(run.fs, path, limit, bytes, regular) != HostOk || !regular) return;
  if (kind == StateFile::Hold) {
    int64_t until = 0;
    if (ParseHoldFile(bytes, until) && until > run.now) {
      Add(run, FindingKind::Held, link, path, link + " until " + TimeText(until));
    }
    return;
  }
  TryRecord tries;
  if (ParseTryFile(bytes, tries) && tries.failed > 0) {
    Add(run, FindingKind::FailedTries, link, path,
        link + ", " + std::to_string(tries.failed) + ", last: " + tries.message);
  }
}

// Looks at the entries of a directory and walks its point directories.
// Bundles are LOST's to find: its walk tells of the lost and the empty
// ones. Only what is told by its facts is looked at: directories, and the
// age of busy flags.
bool CheckTree(CheckRun& run, const PString& path) {
  const PString directory = AsDirectory(path);
  const WalkStart start = EnterWalk(run.fs, run.walk, directory);
  if (start != WalkStart::Entered) return start == WalkStart::AlreadyWalked;
  FileFacts facts;
  if (run.fs.Stat(AsGiven, directory, true, facts) == HostOk &&
      !MailerMay(run, facts.permissions, facts.owner, facts.group, MayRead | MayWrite | MayEnter)) {
    OutOfReach(run, directory, "", "use");
  }
  DirectorySnapshot& snapshot = SnapshotOf(run.snapshots, directory, true);
  for (size_t k = 0; k < snapshot.entries.size(); ++k) {
    PString shown;
    SystemListsName(snapshot.entries[k].stored, shown);
    const PString name = UpperText(shown);
    const StateFile state = StateFileOfName(name);
    const bool flowFile = EndsLike(name, "LO");
    const bool netmail = EndsLike(name, "UT") || MatchFileName("*.PKT", name);
    const bool pointDirectory = IsPointDirectoryName(name);
    if (state == StateFile::None && !flowFile && !netmail && !pointDirectory) continue;
    DirEntry entry;
    if (!SnapshotEntryAt(run.snapshots, snapshot, directory, k, entry)) continue;
    const PString file = JoinPath(directory, entry.storedName);
    if (entry.attributes & AttrDirectory) {
      if (pointDirectory && !CheckTree(run, file)) {
        run.failed = true;
        SetTextColour(ColourError);
        ConsoleWriteLine("Can't search: " + AsDirectory(file));
      }
      continue;
    }
    const bool hexName = name.size() == 12 && name[8] == '.' && IsHexDigits(std::string_view(name).substr(0, 8));
    const LinkPlace place = FlowFileLink(directory, entry.name, run.zone);
    const PString link = hexName ? UnsignedAddressText(place.address) : "";
    if (state != StateFile::None) {
      CheckStateFile(run, file, entry, state, link);
    } else if (flowFile) {
      // The mailer marks what it sent, and removes the file when all is.
      if (!MailerMay(run, entry.permissions, entry.owner, entry.group, MayRead | MayWrite)) {
        OutOfReach(run, file, link,
                   MailerMay(run, entry.permissions, entry.owner, entry.group, MayRead) ? "write" : "read");
      }
      if (!IsMailerName(name, "CDFHI", "LO")) {
        Add(run, FindingKind::UnreadFlowFile, link, file, file);
      } else if (CheckFlowFile(run, file, link)) {
        NoteFlavours(run, place.address, FlavourBit(name[9]));
      }
    } else if (pointDirectory) {
      continue;
    } else if (!IsMailerName(name, "CDFHIO", "UT")) {
      Add(run, FindingKind::UnsentNetmail, link, file, file);
    } else {
      NoteFlavours(run, place.address, FlavourBit(name[9]));
      if (!MailerMay(run, entry.permissions, entry.owner, entry.group, MayRead)) OutOfReach(run, file, link, "read");
    }
  }
  EndSnapshotWalk(run.snapshots, snapshot);
  LeaveWalk(run.walk);
  return snapshot.failure == HostOk;
}

PString PlanText(const LostPlan& plan) {
  const PString start = plan.bundle + " for " + plan.link + ", ";
  switch (plan.action) {
    case LostAction::Attach:
      return start + "LOST adds " + plan.line + " to " + plan.flowFile;
    case LostAction::Busy:
      return start + "busy: " + plan.flag;
    case LostAction::OtherZone:
      return start + "other zone";
    case LostAction::CantRead:
      return start + "can't read";
    case LostAction::Unreadable:
      return start + "unreadable archive";
    case LostAction::Error:
    case LostAction::Empty:
      break;
  }
  return start + "error";
}

// The lost bundles, as LOST would find them, and the zone outbounds that
// LOST would make for another zone's bundles.
bool FindLostBundles(CheckRun& run, const std::vector<ZoneOutbound>& outbounds, const CheckRequest& request) {
  std::vector<LostPlan> plans;
  const CommandResult result = PlanLostBundles(
      run.fs, outbounds, LostRequest{request.mainAka, 'F', request.staleFlagSeconds, request.akas}, plans);
  if (result.stop) throw *result.stop;
  std::vector<PString> zoneOutbounds;
  for (const LostPlan& plan : plans) {
    if (plan.action == LostAction::Empty) {
      if (run.now - plan.modified > LeftOverSeconds) {
        Add(run, FindingKind::LeftOver, "", plan.bundle, plan.bundle + ", empty since " + TimeText(plan.modified));
      }
      continue;
    }
    Add(run, FindingKind::LostBundle, UnsignedAddressText(plan.address), plan.bundle, PlanText(plan));
    for (const PString& made : plan.made) {
      if (IsPointDirectoryPath(made) || std::count(zoneOutbounds.begin(), zoneOutbounds.end(), made) > 0) continue;
      zoneOutbounds.push_back(made);
      Add(run, FindingKind::OtherZone, "", made, made);
    }
  }
  return !result.failed;
}

void SayFinding(const Finding& finding) {
  SetTextColour(ColourError);
  ConsoleWrite(PString(TextOf(finding.kind).label) + ": ");
  SetTextColour(ColourNormal);
  ConsoleWriteLine(finding.subject);
}

std::string JsonFindings(const CheckRequest& request, const std::vector<Finding>& findings) {
  std::string text = "{\n";
  text += "  \"program\": " + JsonString(request.program) + ",\n";
  text += "  \"version\": " + JsonString(request.version) + ",\n";
  text += "  \"findings\": [";
  for (size_t k = 0; k < findings.size(); ++k) {
    const Finding& finding = findings[k];
    text += k == 0 ? "\n" : ",\n";
    text += "    {\"kind\": " + JsonString(FindingKindName(finding.kind)) +
            ", \"link\": " + (finding.link.empty() ? std::string("null") : JsonString(finding.link)) +
            ", \"path\": " + (finding.path.empty() ? std::string("null") : JsonString(finding.path)) +
            ", \"text\": " + JsonString(finding.subject) + "}";
  }
  text += findings.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return text;
}

// Writes the findings under the report's name; false when the report could
// not be made or closed (said).
bool WriteFindings(FileSystem& fs, const CheckRequest& request, const std::vector<Finding>& findings,
                   ReportFile& report) {
  if (ReportCreate(fs, request.reportName, report) != HostOk) {
    SetTextColour(ColourError);
    ConsoleWriteLine("can't create report file");
    return false;
  }
  if (ReportFormatOfName(request.reportName) == ReportFormat::Json) {
    ReportWriteText(report, JsonFindings(request, findings));
  } else {
    for (const Finding& finding : findings) {
      ReportWriteLine(report, PString(TextOf(finding.kind).label) + ": " + finding.subject);
    }
  }
  if (ReportClose(report) != HostOk) {
    SetTextColour(ColourError);
    ConsoleWriteLine("can't close report file");
    return false;
  }
  return true;
}

}  // namespace

const char* FindingKindName(FindingKind kind) {
  return TextOf(kind).name;
}

FlowLine ReadFlowLine(const PString& line, PString& path, char& marker) {
  marker = 0;
  if (line.empty()) return FlowLine::Empty;
  if (line[0] == '~') return FlowLine::Sent;
  path = line;
  if (path[0] == '#' || path[0] == '^' || path[0] == '-' || path[0] == '@') {
    marker = path[0];
    path.erase(0, 1);
  }
  // A blank before the path, a path of nothing or of a lone dot, and what
  // DOS's echo writes for an empty echo name nothing that can be sent.
  if (path.empty() || path[0] == ' ' || path[0] == '\t' || path == "." || UpperText(path) == "ECHO IS OFF.") {
    return FlowLine::Unusable;
  }
  return FlowLine::Path;
}

CommandResult Check(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds, const CheckRequest& request) {
  CheckRun run(fs);
  run.now = HostUnixTime();
  run.staleFlagSeconds = request.staleFlagSeconds;
  ReportFile report;
  try {
    bool searched = FindLostBundles(run, outbounds, request);
    for (const ZoneOutbound& outbound : outbounds) {
      if (!outbound.shown) SayOutbound(outbound.path);
      run.zone = outbound.zone;
      FileFacts facts;
      run.mailerUser = run.fs.Stat(AsGiven, outbound.path, true, facts) == HostOk ? facts.owner : 0;
      run.mailerGroup = facts.group;
      if (!CheckTree(run, outbound.path)) {
        searched = false;
        SetTextColour(ColourError);
        ConsoleWriteLine("Can't search: " + AsDirectory(outbound.path));
      }
    }
    for (const LinkMail& link : run.links) {
      if (!IsHoldOnlyFlavours(link.flavours)) continue;
      const PString address = UnsignedAddressText(link.address);
      Add(run, FindingKind::HoldOnly, address, "", address);
    }
    for (const Finding& finding : run.findings) SayFinding(finding);
    const bool written = request.reportName.empty() || WriteFindings(fs, request, run.findings, report);
    return CommandResult{!searched || run.failed || !written || !run.findings.empty(), std::nullopt};
  } catch (const IoStop& stop) {
    ReportAbandon(report);
    return CommandResult{true, stop};
  }
}
