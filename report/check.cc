// The CHECK command: LOST's own walk, changing nothing, finds the lost and
// the empty bundles as LOST finds them, and shows CHECK every other entry
// of the outbounds on the way.
#include "report/check.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/paths.h"
#include "host/process.h"
#include "outbound/find_entry.h"
#include "outbound/link_place.h"
#include "outbound/listing.h"
#include "outbound/lost.h"
#include "outbound/names.h"
#include "outbound/text_file.h"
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
  explicit CheckRun(FileSystem& fileSystem) : fs(fileSystem), namedHandle(fileSystem) {}
  FileSystem& fs;
  // The directory of the files that flow-file lines named last, open: the
  // lines of a flow file mostly name files of one directory.
  PString namedDirectory;
  ScopedFile namedHandle;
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
  bool failed = false;                                    // a flow file could not be opened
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
// path exactly as written; false where it is not there.
bool NamedFile(CheckRun& run, const PString& path, DirEntry& file) {
  const PString directory = DirectoryPart(path);
  if (directory != run.namedDirectory || directory.empty()) {
    if (run.namedHandle.file.IsOpen()) run.fs.Close(run.namedHandle.file);
    run.namedDirectory = directory;
    if (!directory.empty()) run.fs.Open(AsGiven, directory, OpenMode::Directory, run.namedHandle.file);
  }
  FileFacts facts;
  const HostError error = run.namedHandle.file.IsOpen()
                              ? run.fs.Stat(run.namedHandle.file, path.substr(directory.size()), true, facts)
                              : run.fs.Stat(AsGiven, path, true, facts);
  if (error != HostOk) return false;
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
          PString text = named;
          text += ", line " + std::to_string(number);
          text += " of " + path;
          Add(run, FindingKind::MissingFile, link, named, text);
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

// Whether the mailer can use a directory that it reads and writes: an
// outbound, a point directory.
void CheckDirectory(CheckRun& run, const PString& directory) {
  FileFacts facts;
  if (run.fs.Stat(AsGiven, directory, true, facts) == HostOk &&
      !MailerMay(run, facts.permissions, facts.owner, facts.group, MayRead | MayWrite | MayEnter)) {
    OutOfReach(run, directory, "", "use");
  }
}

// Looks at an entry of a directory that LOST's walk shows, one that is no
// bundle: LOST's walk itself tells of the lost and the empty bundles.
// Only the entries whose names tell of a link are looked at.
void CheckEntry(CheckRun& run, const PString& directory, DirEntry& entry) {
  const PString name = UpperText(entry.name);
  const StateFile state = StateFileOfName(name);
  const bool flowFile = EndsLike(name, "LO");
  const bool netmail = EndsLike(name, "UT") || MatchFileName("*.PKT", name);
  if (state == StateFile::None && !flowFile && !netmail) return;
  if (!LookAtEntry(run.fs, entry) || (entry.attributes & AttrDirectory) != 0) return;
  const PString file = JoinPath(directory, entry.storedName);
  const bool hexName = name.size() == 12 && name[8] == '.' && IsHexDigits(std::string_view(name).substr(0, 8));
  const LinkPlace place = FlowFileLink(directory, entry.name, run.zone);
  const PString link = hexName ? UnsignedAddressText(place.address) : "";
  // Facts that could not be taken tell nothing of what the mailer may do.
  const bool looked = entry.lookFailure == HostOk;
  if (state != StateFile::None) {
    if (looked) CheckStateFile(run, file, entry, state, link);
  } else if (flowFile) {
    // The mailer marks what it sent, and removes the file when all is.
    if (looked && !MailerMay(run, entry.permissions, entry.owner, entry.group, MayRead | MayWrite)) {
      OutOfReach(run, file, link,
                 MailerMay(run, entry.permissions, entry.owner, entry.group, MayRead) ? "write" : "read");
    }
    if (!IsMailerName(name, "CDFHI", "LO")) {
      Add(run, FindingKind::UnreadFlowFile, link, file, file);
    } else if (CheckFlowFile(run, file, link)) {
      NoteFlavours(run, place.address, FlavourBit(name[9]));
    }
  } else if (!IsMailerName(name, "CDFHIO", "UT")) {
    Add(run, FindingKind::UnsentNetmail, link, file, file);
  } else {
    NoteFlavours(run, place.address, FlavourBit(name[9]));
    if (looked && !MailerMay(run, entry.permissions, entry.owner, entry.group, MayRead)) {
      OutOfReach(run, file, link, "read");
    }
  }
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

// One walk of the outbounds, LOST's own, changing nothing: the lost
// bundles as LOST would find them and what it would do with them, the zone
// outbounds that it would make for another zone's bundles, the empty
// bundles left over, and what the rest of the walk shows. The lost bundles
// are said first. Fails when a directory could not be searched; stops at
// an I/O error that the program ends with.
CommandResult WalkOutbounds(CheckRun& run, const std::vector<ZoneOutbound>& outbounds, const CheckRequest& request) {
  PlanVisitor visitor;
  visitor.outbound = [&](const ZoneOutbound& outbound) {
    if (!outbound.shown) SayOutbound(outbound.path);
    run.zone = outbound.zone;
    FileFacts facts;
    run.mailerUser = run.fs.Stat(AsGiven, outbound.path, true, facts) == HostOk ? facts.owner : 0;
    run.mailerGroup = facts.group;
  };
  visitor.directory = [&](const PString& directory) { CheckDirectory(run, directory); };
  visitor.entry = [&](const PString& directory, DirEntry& entry) { CheckEntry(run, directory, entry); };
  std::vector<LostPlan> plans;
  CommandResult result = PlanLostBundles(
      run.fs, outbounds, LostRequest{request.mainAka, 'F', request.staleFlagSeconds, request.akas}, plans, &visitor);
  if (result.stop) return result;

  std::vector<Finding> walked;
  walked.swap(run.findings);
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
  run.findings.insert(run.findings.end(), walked.begin(), walked.end());
  return result;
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
  if (path.empty() || path[0] == ' ' || path[0] == '\t' || path == "." ||
      (path.size() == 12 && UpperText(path) == "ECHO IS OFF.")) {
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
    CommandResult walk = WalkOutbounds(run, outbounds, request);
    if (walk.stop) return walk;
    for (const LinkMail& link : run.links) {
      if (!IsHoldOnlyFlavours(link.flavours)) continue;
      const PString address = UnsignedAddressText(link.address);
      Add(run, FindingKind::HoldOnly, address, "", address);
    }
    for (const Finding& finding : run.findings) SayFinding(finding);
    const bool written = request.reportName.empty() || WriteFindings(fs, request, run.findings, report);
    return CommandResult{walk.failed || run.failed || !written || !run.findings.empty(), std::nullopt};
  } catch (const IoStop& stop) {
    ReportAbandon(report);
    return CommandResult{true, stop};
  }
}
