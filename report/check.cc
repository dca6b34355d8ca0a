// The CHECK command: LOST's own walk, changing nothing, finds the lost and
// the empty bundles as LOST finds them, and shows CHECK every other entry
// of the outbounds on the way.
#include "report/check.h"

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "fido/packet.h"
#include "host/paths.h"
#include "host/process.h"
#include "outbound/find_entry.h"
#include "outbound/flow_cache.h"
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
// The directories of named files that are kept open.
constexpr size_t NamedDirectoriesKept = 4;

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
    {"no-node-line", "No node line"},
    {"other-zone", "No zone outbound"},
    {"left-over", "Left-over"},
    {"out-of-reach", "Out of reach"},
    {"passed-over", "Passed over"},
    {"listed-twice", "Listed twice"},
    {"tosser-packet", "Tosser's packet"},
    {"temporary-file", "Temporary file"},
};

const KindText& TextOf(FindingKind kind) {
  return KindTexts[static_cast<size_t>(kind)];
}

// A link's mail seen so far, by LinkKey, in the order first seen.
struct LinkMail {
  FidoAddress address;
  uint8_t flavours = 0;
};

// A node's mail seen so far in the outbounds of one binkd domain, by
// DomainMailKey, in the order first seen: binkd's node lines give a link
// of a domain.
struct DomainMail {
  FidoAddress address;
  PString domain;
  uint8_t flavours = 0;
};

// Findings kept until they are said, a few bytes each: a run over a hub's
// fresh outbound finds tens of thousands of lost bundles, which would
// otherwise take more memory than the walk itself. Each record is its
// type, then its fields; a lost bundle keeps its plan's parts, its
// directories once for all, and its text is made again when it is said.
enum class RecordType : uint8_t { Finding, LostPlan, LeftOver };

struct FindingStore {
  std::vector<std::string> blocks;  // records, never one across two blocks
  size_t count = 0;
  std::vector<PString> directories;  // of the paths of plans, by number
  std::unordered_map<PString, uint32_t> directoryNumbers;
};

constexpr size_t StoreBlockBytes = 256 * 1024;

// A file that a flow-file line names, for a destination (by number): the
// file itself, so that two spellings of one path count as the same, as
// they do for the mailer that sends it.
struct ListedFile {
  uint32_t destination = 0;
  FileIdentity file;
  bool operator==(const ListedFile&) const = default;
};

struct ListedFileHash {
  size_t operator()(const ListedFile& listed) const {
    uint64_t hash = listed.destination;
    for (uint64_t part : {listed.file.volume, listed.file.file}) hash = hash * 0x100000001B3ull ^ part;
    return static_cast<size_t>(hash ^ (hash >> 29));
  }
};

// Where a file was listed first: the flow file (by number) and the line.
struct FirstListing {
  uint32_t flowFile = 0;
  uint32_t line = 0;
};

struct CheckRun {
  explicit CheckRun(FileSystem& fileSystem) : fs(fileSystem) {}
  ~CheckRun() {
    for (auto& [directory, handle] : namedDirectories) {
      if (handle.IsOpen()) fs.Close(handle);
    }
  }
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;
  FileSystem& fs;
  // The directories of the files that flow-file lines named last, open (or
  // not to be opened), the last used first: the lines of a flow file
  // mostly name files of a few directories, such as the outbound and a
  // directory of file echoes, one line after the other.
  std::vector<std::pair<PString, OpenFile>> namedDirectories;
  FlowTexts* flows = nullptr;  // kept by LOST's walk, for its searches
  int16_t zone = 0;
  int64_t now = 0;
  int64_t staleFlagSeconds = DefaultStaleFlagSeconds;
  FindingStore planned;  // what LOST's decisions tell: lost and left-over bundles, zone outbounds to be made
  FindingStore walked;   // what the rest of the walk shows, and the links with hold mail only
  std::vector<PString> zoneOutbounds;  // told of as still to be made
  std::vector<LinkMail> links;
  std::unordered_map<uint64_t, size_t> linkAt;
  // Kept where binkd calls only the links of its node lines: the nodes
  // with mail, by domain, the domain being the outbound's walked.
  bool keepDomainMail = false;
  PString domain;
  std::vector<DomainMail> domainMail;
  std::unordered_map<PString, size_t> domainMailAt;
  // The mailer runs as the user that owns the outbound being walked, in
  // that directory's group.
  uint32_t mailerUser = 0;
  uint32_t mailerGroup = 0;
  std::unordered_map<PString, bool> writableDirectories;  // by path, for deletes outside the walk
  std::unordered_set<PString> unreachable;                // said to be out of reach
  // The files that the flow files of each destination list, a few bytes
  // each however long their paths: a hub's outbound lists tens of
  // thousands. A destination is a directory and a base name, whatever the
  // flavour and the letter case of its flow files.
  std::unordered_map<PString, uint32_t> destinations;
  std::vector<PString> flowFiles;  // those read, by number
  std::unordered_map<ListedFile, FirstListing, ListedFileHash> listed;
  bool failed = false;  // a flow file could not be opened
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

// The bytes of one record, built before it goes into a block.
void PutNumber(std::string& record, uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) record += static_cast<char>((value >> (8 * k)) & 0xFF);
}

void PutText(std::string& record, std::string_view text) {
  PutNumber(record, text.size(), 4);
  record += text;
}

uint32_t DirectoryNumber(FindingStore& store, const PString& directory) {
  const auto [at, added] =
      store.directoryNumbers.try_emplace(directory, static_cast<uint32_t>(store.directories.size()));
  if (added) store.directories.push_back(directory);
  return at->second;
}

// A path as the number of its directory and its name.
void PutPath(FindingStore& store, std::string& record, const PString& path) {
  const PString directory = DirectoryPart(path);
  PutNumber(record, DirectoryNumber(store, directory), 4);
  PutText(record, std::string_view(path).substr(directory.size()));
}

void Keep(FindingStore& store, const std::string& record) {
  if (store.blocks.empty() || store.blocks.back().capacity() - store.blocks.back().size() < record.size()) {
    store.blocks.emplace_back();
    store.blocks.back().reserve(std::max(StoreBlockBytes, record.size()));
  }
  store.blocks.back() += record;
  ++store.count;
}

void Keep(FindingStore& store, FindingKind kind, const PString& link, const PString& path, const PString& subject) {
  std::string record(1, static_cast<char>(RecordType::Finding));
  record += static_cast<char>(kind);
  PutText(record, link);
  PutText(record, path);
  PutText(record, subject);
  Keep(store, record);
}

// Reads the records of a store back, in the order kept.
struct StoreReader {
  const FindingStore& store;
  size_t block = 0;
  size_t at = 0;
};

uint64_t TakeNumber(StoreReader& reader, int bytes) {
  const std::string& data = reader.store.blocks[reader.block];
  uint64_t value = 0;
  for (int k = 0; k < bytes; ++k) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(data[reader.at++])) << (8 * k);
  }
  return value;
}

PString TakeText(StoreReader& reader) {
  const size_t size = TakeNumber(reader, 4);
  PString text = reader.store.blocks[reader.block].substr(reader.at, size);
  reader.at += size;
  return text;
}

PString TakePath(StoreReader& reader) {
  const PString& directory = reader.store.directories[TakeNumber(reader, 4)];
  return directory + TakeText(reader);
}

void Add(CheckRun& run, FindingKind kind, const PString& link, const PString& path, const PString& subject) {
  Keep(run.walked, kind, link, path, subject);
}

// A link in a domain: domains are named in any letter case.
PString DomainMailKey(const PString& domain, const FidoAddress& address) {
  return LowerText(domain) + " " + std::to_string(LinkKey(address));
}

// Notes mail for a node (not a point: a point calls its boss) in the
// domain of the outbound walked.
void NoteDomainMail(CheckRun& run, const FidoAddress& address, uint8_t flavours) {
  if (!run.keepDomainMail || address.point != 0) return;
  const auto [at, added] = run.domainMailAt.emplace(DomainMailKey(run.domain, address), run.domainMail.size());
  if (added) run.domainMail.push_back(DomainMail{address, run.domain, 0});
  run.domainMail[at->second].flavours |= flavours;
}

void NoteFlavours(CheckRun& run, const FidoAddress& address, uint8_t flavours) {
  const auto [at, added] = run.linkAt.emplace(LinkKey(address), run.links.size());
  if (added) run.links.push_back(LinkMail{address, 0});
  run.links[at->second].flavours |= flavours;
  NoteDomainMail(run, address, flavours);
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
bool NamedFile(CheckRun& run, const PString& path, FileFacts& facts) {
  // A path that ends in a separator names a directory, if anything: it is
  // looked at as written.
  const PString directory = path.back() == PathSeparator ? PString() : DirectoryPart(path);
  OpenFile handle;
  if (!directory.empty()) {
    auto& kept = run.namedDirectories;
    auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& named) { return named.first == directory; });
    if (at == kept.end()) {
      if (kept.size() == NamedDirectoriesKept) {
        if (kept.back().second.IsOpen()) run.fs.Close(kept.back().second);
        kept.pop_back();
      }
      kept.emplace_back(directory, OpenFile{});
      at = kept.end() - 1;
      run.fs.Open(AsGiven, directory, OpenMode::Directory, at->second);
    }
    std::rotate(kept.begin(), at, at + 1);
    handle = kept.front().second;
  }
  const HostError error = handle.IsOpen() ? run.fs.Stat(handle, path.substr(directory.size()), true, facts)
                                          : run.fs.Stat(AsGiven, path, true, facts);
  return error == HostOk;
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
void CheckNamedFile(CheckRun& run, const PString& path, char marker, const FileFacts& file, const PString& link) {
  if (!MailerMay(run, file.permissions, file.owner, file.group, MayRead)) return OutOfReach(run, path, link, "read");
  if (marker == '#' && !MailerMay(run, file.permissions, file.owner, file.group, MayWrite)) {
    return OutOfReach(run, path, link, "cut");
  }
  if ((marker == '^' || marker == '-') && !MailerMayDelete(run, DirectoryPart(path))) {
    OutOfReach(run, path, link, "delete");
  }
}

// Tells of a file that a line of a destination's flow files names where
// one of them named it before: the mailer sends it once for each line.
void NoteListing(CheckRun& run, uint32_t destination, uint32_t flowFile, uint32_t line, const PString& named,
                 const FileFacts& facts, const PString& link) {
  ListedFile listed{destination, facts.identity};
  // A host that gives no identity has the path, as written, stand for it.
  if (listed.file == FileIdentity{}) listed.file = FileIdentity{~uint64_t{0}, std::hash<std::string>{}(named)};
  const auto [at, first] = run.listed.try_emplace(listed, FirstListing{flowFile, line});
  if (first) return;
  const PString& path = run.flowFiles[flowFile];
  PString text = named + ", ";
  if (at->second.flowFile == flowFile) {
    text += "lines " + std::to_string(at->second.line) + " and " + std::to_string(line) + " of " + path;
  } else {
    text += "line " + std::to_string(at->second.line) + " of " + run.flowFiles[at->second.flowFile] + " and line " +
            std::to_string(line) + " of " + path;
  }
  Add(run, FindingKind::ListedTwice, link, named, text + ": the mailer sends it twice");
}

// Reads the lines of a flow file: files that are not there, lines that no
// mailer can use, and a file left with sent lines only. Answers whether a
// line waits to be sent. A file of a size that LOST's searches keep is
// read as they read flow files, into the texts that they keep, so that a
// search of the walk that comes to it later needs no read of its own; a
// larger one is read a line at a time. It is opened as name in directory
// where that is open (the walk's, see OpenTextFileIn). A file that a line
// of the destination's flow files named before is told of.
bool CheckFlowFile(CheckRun& run, const PString& path, const PString& link, int64_t size, OpenFile directory,
                   const PString& name, uint32_t destination) {
  const auto flowFile = static_cast<uint32_t>(run.flowFiles.size());
  run.flowFiles.push_back(path);
  const bool whole = size >= 0 && static_cast<uint64_t>(size) <= KeptTextLimit;
  std::string lines;
  size_t next = 0;
  TextFile file;
  HostError opened = HostOk;
  if (whole) {
    bool holds = false;
    opened = ReadFlowText(run.fs, *run.flows, path, KeptFlowText(*run.flows, path), WantedText{}, holds, &lines,
                          directory, name);
  } else {
    opened = OpenTextFileIn(run.fs, directory, path, name, file);
    if (!file.regular) file.atEnd = true;
  }
  if (opened != HostOk) {
    if (IsAbsence(opened)) return false;
    run.failed = true;
    SetTextColour(ColourError);
    ConsoleWriteLine("can't open: " + path);
    return false;
  }
  bool waiting = false;
  bool sent = false;
  for (int number = 1;; ++number) {
    PString line;
    if (whole) {
      if (next == lines.size()) break;
      const size_t end = lines.find('\n', next);
      line.assign(lines, next, end - next);
      next = end + 1;
    } else {
      bool got = false;
      if (HostError error = ReadTextLine(file, line, got)) {
        CloseTextFile(file);
        StopOnIoError(error, false, path);
      }
      if (!got) break;
    }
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
        FileFacts found;
        if (!NamedFile(run, named, found)) {
          PString text = named;
          text += ", line " + std::to_string(number);
          text += " of " + path;
          Add(run, FindingKind::MissingFile, link, named, text);
        } else if (found.IsDirectory()) {
          // The mailer opens the path as a file to send: a directory gives
          // it nothing but an error, on every session.
          PString text = named;
          text += ", line " + std::to_string(number);
          text += " of " + path + ": a directory";
          Add(run, FindingKind::UnusableLine, link, path, text);
        } else {
          waiting = true;
          CheckNamedFile(run, named, marker, found, link);
          NoteListing(run, destination, flowFile, static_cast<uint32_t>(number), named, found, link);
        }
        break;
      }
    }
  }
  if (!whole) CloseTextFile(file);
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

// What a tosser or an archiver leaves in the outbound, that no mailer
// sends: crashmail's packets that it could not yet pack (.pkttmp, moved
// into the outbound when the link was busy; .newpkt, while it writes
// them), and the temporary archive that zip makes beside the one it
// writes ("zi" and six letters or digits), left by a run that failed.
enum class LeftBehind { None, TosserPacket, Temporary };

LeftBehind LeftBehindOfName(const PString& name) {
  const auto endsWith = [&](std::string_view ending) { return name.size() > ending.size() && name.ends_with(ending); };
  if (endsWith(".PKTTMP") || endsWith(".NEWPKT")) return LeftBehind::TosserPacket;
  const bool zipTemporary = name.size() == 8 && name.starts_with("ZI") &&
                            std::all_of(name.begin() + 2, name.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
  return zipTemporary ? LeftBehind::Temporary : LeftBehind::None;
}

// An age in the largest unit that is whole.
PString AgeText(int64_t seconds) {
  const auto count = [](int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " old";
  };
  if (seconds < 60) return "less than a minute old";
  if (seconds < 3600) return count(seconds / 60, "minute");
  if (seconds < 2 * 24 * 3600) return count(seconds / 3600, "hour");
  return count(seconds / (24 * 3600), "day");
}

// Tells of a file left behind, with its age; a packet with the link that
// its header names, where it has one.
void CheckLeftBehind(CheckRun& run, const PString& path, const DirEntry& entry, LeftBehind kind) {
  const PString age = AgeText(run.now - UnpackDosTime(entry.time));
  if (kind == LeftBehind::Temporary) {
    return Add(run, FindingKind::TemporaryFile, "", path, path + (entry.size == 0 ? ", empty, " : ", ") + age);
  }
  PString header;
  bool regular = false;
  const HostError error =
      ReadFileStartIn(run.fs, EntryDirectory(entry), path, entry.storedName, PacketHeaderBytes, header, regular);
  if (error == HostOk && header.size() == PacketHeaderBytes) {
    const PString link = UnsignedAddressText(PacketDestination(reinterpret_cast<const unsigned char*>(header.data())));
    return Add(run, FindingKind::TosserPacket, link, path, path + " for " + link + ", " + age);
  }
  const char* what = error != HostOk ? ", can't read, " : entry.size == 0 ? ", empty, " : ", no packet header, ";
  Add(run, FindingKind::TosserPacket, "", path, path + what + age);
}

// The number of the destination of a flow file of the directory, by its
// upper-cased name: the mailer reads the flow files of every flavour of
// the base name as those of one link.
uint32_t DestinationNumber(CheckRun& run, const PString& directory, const PString& name) {
  return run.destinations.try_emplace(directory + name.substr(0, 8), static_cast<uint32_t>(run.destinations.size()))
      .first->second;
}

// Looks at an entry of a directory that LOST's walk shows, one that is no
// bundle: LOST's walk itself tells of the lost and the empty bundles.
// Only the entries whose names (name, upper-cased) tell of a link are
// looked at.
void CheckEntry(CheckRun& run, const PString& directory, DirEntry& entry, const PString& name) {
  const StateFile state = StateFileOfName(name);
  const bool flowFile = EndsLike(name, "LO");
  const bool netmail = EndsLike(name, "UT") || MatchFileName("*.PKT", name);
  const bool walked = IsPointDirectoryName(name) || IsSeparateBundlesName(name);
  const LeftBehind left = LeftBehindOfName(name);
  if (state == StateFile::None && !flowFile && !netmail && !walked && left == LeftBehind::None) return;
  if (!LookAtEntry(run.fs, entry)) return;
  const PString file = JoinPath(directory, entry.storedName);
  // Only a plain file is what a tosser or an archiver leaves.
  if (left != LeftBehind::None) {
    if (entry.regular && entry.lookFailure == HostOk) CheckLeftBehind(run, file, entry, left);
    return;
  }
  // Neither LOST nor the scan reads or writes through a symbolic link, nor
  // reads a FIFO or a device: what the mailer would find there is not known.
  if (entry.link) return Add(run, FindingKind::PassedOver, "", file, file + ", a symbolic link");
  if (walked || (entry.attributes & AttrDirectory) != 0) return;
  if (!entry.regular && entry.lookFailure == HostOk) {
    return Add(run, FindingKind::PassedOver, "", file, file + ", not a regular file");
  }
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
    } else if (CheckFlowFile(run, file, link, looked && entry.regular ? entry.size : -1, EntryDirectory(entry),
                             entry.storedName, DestinationNumber(run, directory, name))) {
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
    case LostAction::Damaged:
      return start + "damaged archive";
    case LostAction::Error:
    case LostAction::Empty:
      break;
  }
  return start + "error";
}

// Keeps what LOST would do with a bundle, and tells of a zone outbound
// that LOST would make for it, once.
void KeepPlan(CheckRun& run, const LostPlan& plan) {
  if (plan.action == LostAction::Empty) {
    if (run.now - plan.modified <= LeftOverSeconds) return;
    std::string record(1, static_cast<char>(RecordType::LeftOver));
    PutPath(run.planned, record, plan.bundle);
    PutNumber(record, static_cast<uint64_t>(plan.modified), 8);
    Keep(run.planned, record);
    return;
  }
  if (plan.action == LostAction::Attach) {
    // The bundle waits for the link as soon as LOST attaches it.
    const PString name = plan.flowFile.substr(DirectoryPart(plan.flowFile).size());
    if (name.size() == 12) NoteDomainMail(run, plan.address, FlavourBit(name[9]));
  }
  std::string record(1, static_cast<char>(RecordType::LostPlan));
  record += static_cast<char>(plan.action);
  for (int16_t part : {plan.address.zone, plan.address.net, plan.address.node, plan.address.point}) {
    PutNumber(record, static_cast<uint16_t>(part), 2);
  }
  PutPath(run.planned, record, plan.bundle);
  PutText(record, plan.link);
  if (plan.action == LostAction::Attach) {
    PutPath(run.planned, record, plan.flowFile);
    // The line is the marker and the bundle's path, but for a line of
    // another making.
    const bool markerAndBundle = !plan.line.empty() && std::string_view(plan.line).substr(1) == plan.bundle;
    record += markerAndBundle ? plan.line[0] : '\0';
    if (!markerAndBundle) PutText(record, plan.line);
  } else if (plan.action == LostAction::Busy) {
    PutText(record, plan.flag);
  }
  Keep(run.planned, record);
  for (const PString& made : plan.made) {
    if (IsPointDirectoryPath(made) ||
        std::find(run.zoneOutbounds.begin(), run.zoneOutbounds.end(), made) != run.zoneOutbounds.end()) {
      continue;
    }
    run.zoneOutbounds.push_back(made);
    Keep(run.planned, FindingKind::OtherZone, "", made, made);
  }
}

// The next record of a store as the finding it tells.
Finding TakeFinding(StoreReader& reader) {
  Finding finding;
  const auto type = static_cast<RecordType>(TakeNumber(reader, 1));
  if (type == RecordType::Finding) {
    finding.kind = static_cast<FindingKind>(TakeNumber(reader, 1));
    finding.link = TakeText(reader);
    finding.path = TakeText(reader);
    finding.subject = TakeText(reader);
  } else if (type == RecordType::LeftOver) {
    finding.kind = FindingKind::LeftOver;
    finding.path = TakePath(reader);
    const auto modified = static_cast<int64_t>(TakeNumber(reader, 8));
    finding.subject = finding.path + ", empty since " + TimeText(modified);
  } else {
    LostPlan plan;
    plan.action = static_cast<LostAction>(TakeNumber(reader, 1));
    for (int16_t* part : {&plan.address.zone, &plan.address.net, &plan.address.node, &plan.address.point}) {
      *part = static_cast<int16_t>(TakeNumber(reader, 2));
    }
    plan.bundle = TakePath(reader);
    plan.link = TakeText(reader);
    if (plan.action == LostAction::Attach) {
      plan.flowFile = TakePath(reader);
      const auto marker = static_cast<char>(TakeNumber(reader, 1));
      plan.line = marker != '\0' ? marker + plan.bundle : TakeText(reader);
    } else if (plan.action == LostAction::Busy) {
      plan.flag = TakeText(reader);
    }
    finding.kind = FindingKind::LostBundle;
    finding.link = UnsignedAddressText(plan.address);
    finding.path = plan.bundle;
    finding.subject = PlanText(plan);
  }
  if (reader.at == reader.store.blocks[reader.block].size()) {
    ++reader.block;
    reader.at = 0;
  }
  return finding;
}

// Gives each finding of the stores, in turn, to the routine.
template <typename Use>
void EachFinding(const CheckRun& run, Use use) {
  for (const FindingStore* store : {&run.planned, &run.walked}) {
    StoreReader reader{*store};
    for (size_t k = 0; k < store->count; ++k) use(TakeFinding(reader));
  }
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
    run.domain = outbound.domain;
    FileFacts facts;
    run.mailerUser = run.fs.Stat(AsGiven, outbound.path, true, facts) == HostOk ? facts.owner : 0;
    run.mailerGroup = facts.group;
  };
  visitor.directory = [&](const PString& directory) { CheckDirectory(run, directory); };
  visitor.entry = [&](const PString& directory, DirEntry& entry, const PString& name) {
    CheckEntry(run, directory, entry, name);
  };
  visitor.plan = [&](const LostPlan& plan) { KeepPlan(run, plan); };
  visitor.flows = [&](FlowTexts& flows) { run.flows = &flows; };
  std::vector<LostPlan> plans;
  CommandResult result = PlanLostBundles(
      run.fs, outbounds, LostRequest{request.mainAka, 'F', request.staleFlagSeconds, request.akas}, plans, &visitor);
  run.flows = nullptr;  // gone with the walk
  return result;
}

// The nodes with mail that binkd has no way to call: no node line names
// one in the domain of the outbound that holds its mail, and no defnode
// line gives hosts for it. Hold mail alone waits for the link's call
// anyway, and is told of as such.
void NameNodesNeverCalled(CheckRun& run, const CheckRequest& request) {
  if (!run.keepDomainMail) return;
  std::unordered_set<PString> listed;
  for (const BinkdNode& node : request.binkdNodes) listed.insert(DomainMailKey(node.domain, node.address));
  for (const DomainMail& mail : run.domainMail) {
    if (IsHoldOnlyFlavours(mail.flavours) || listed.count(DomainMailKey(mail.domain, mail.address)) != 0) continue;
    const PString address = UnsignedAddressText(mail.address);
    Add(run, FindingKind::NoNodeLine, address, "",
        address + "@" + mail.domain + ", nor a defnode line with hosts: binkd never calls it");
  }
}

void SayFinding(const Finding& finding) {
  SetTextColour(ColourError);
  ConsoleWrite(PString(TextOf(finding.kind).label) + ": ");
  SetTextColour(ColourNormal);
  ConsoleWriteLine(finding.subject);
}

std::string JsonFinding(const Finding& finding) {
  return "    {\"kind\": " + JsonString(FindingKindName(finding.kind)) +
         ", \"link\": " + (finding.link.empty() ? std::string("null") : JsonString(finding.link)) +
         ", \"path\": " + (finding.path.empty() ? std::string("null") : JsonString(finding.path)) +
         ", \"text\": " + JsonString(finding.subject) + "}";
}

// Writes the findings under the report's name; false when the report could
// not be made or closed (said).
bool WriteFindings(FileSystem& fs, const CheckRequest& request, const CheckRun& run, ReportFile& report) {
  if (HostError error = ReportCreate(fs, request.reportName, report)) {
    SetTextColour(ColourError);
    ConsoleWriteLine("can't create report file" + HostReasonText(error));
    return false;
  }
  if (ReportFormatOfName(request.reportName) == ReportFormat::Json) {
    ReportWriteText(report, "{\n  \"program\": " + JsonString(request.program) +
                                ",\n  \"version\": " + JsonString(request.version) + ",\n  \"findings\": [");
    bool first = true;
    EachFinding(run, [&](const Finding& finding) {
      ReportWriteText(report, (first ? "\n" : ",\n") + JsonFinding(finding));
      first = false;
    });
    ReportWriteText(report, first ? "]\n}\n" : "\n  ]\n}\n");
  } else {
    EachFinding(run, [&](const Finding& finding) {
      ReportWriteLine(report, PString(TextOf(finding.kind).label) + ": " + finding.subject);
    });
  }
  if (HostError error = ReportClose(report)) {
    SetTextColour(ColourError);
    ConsoleWriteLine("can't close report file" + HostReasonText(error));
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
  ToProgramSeparators(path);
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
  run.keepDomainMail = request.binkdConfigured && !request.binkdDefaultNodeCalls;
  ReportFile report;
  try {
    CommandResult walk = WalkOutbounds(run, outbounds, request);
    if (walk.stop) return walk;
    for (const LinkMail& link : run.links) {
      if (!IsHoldOnlyFlavours(link.flavours)) continue;
      const PString address = UnsignedAddressText(link.address);
      Add(run, FindingKind::HoldOnly, address, "", address);
    }
    NameNodesNeverCalled(run, request);
    // Tens of thousands of findings on a fresh hub's outbound go out in a
    // few writes.
    ConsoleGatherLines(true);
    EachFinding(run, SayFinding);
    ConsoleGatherLines(false);
    const bool written = request.reportName.empty() || WriteFindings(fs, request, run, report);
    const bool found = run.planned.count + run.walked.count > 0;
    return CommandResult{walk.failed || run.failed || !written || found, std::nullopt};
  } catch (const IoStop& stop) {
    ReportAbandon(report);
    return CommandResult{true, stop};
  } catch (const std::bad_alloc&) {
    // The program says it and ends; the unfinished report goes first.
    ReportAbandon(report);
    throw;
  }
}
