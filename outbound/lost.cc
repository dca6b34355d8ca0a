// The LOST command: every ArcMail bundle of the outbound and its point
// directories that no flow file of its destination names is attached again
// to the destination's flow file of the chosen flavour.
#include "outbound/lost.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/args.h"
#include "app/console.h"
#include "app/stop.h"
#include "host/files.h"
#include "host/process.h"
#include "outbound/find_entry.h"
#include "outbound/flow_cache.h"
#include "outbound/name_index.h"
#include "outbound/names.h"
#include "outbound/text_file.h"
#include "outbound/walk.h"

namespace {

// What the Ctrl-Z cut of an append looks at: the end of the file.
constexpr int64_t CtrlZWindow = 128;

struct Destination {
  PString baseName;  // eight hexadecimal digits, then '.'
  PString text;      // net/node, or net/node.point
};

// The destination of a bundle, from its name and the main address.
Destination BundleDestination(const PString& directory, const PString& bundle) {
  uint16_t net = static_cast<uint16_t>(CommandArgs.mainAka.net);
  uint16_t node = static_cast<uint16_t>(CommandArgs.mainAka.node);
  uint16_t low = static_cast<uint16_t>(ParseHex(bundle.substr(4, 4)));
  Destination destination;
  if (IsPointDirectoryPath(directory)) {
    uint16_t point = static_cast<uint16_t>(0 - low);
    destination.baseName = HexText(point, 8);
    destination.text = DecimalText(net, 1) + "/" + DecimalText(node, 1) + "." + DecimalText(point, 1);
  } else {
    uint16_t high = static_cast<uint16_t>(ParseHex(bundle.substr(0, 4)));
    uint16_t destinationNet = static_cast<uint16_t>(net - high);
    uint16_t destinationNode = static_cast<uint16_t>(node - low);
    destination.baseName = HexText(destinationNet, 4) + HexText(destinationNode, 4);
    destination.text = DecimalText(destinationNet, 1) + "/" + DecimalText(destinationNode, 1);
  }
  destination.baseName += '.';
  return destination;
}

// The flow files of a destination, as the directory's name index last
// gave them, and their kept texts.
struct DestinationFlows {
  uint64_t generation = 0;
  std::vector<FlowText*> texts;  // each knows its file's path
};

std::unordered_map<PString, DestinationFlows> Destinations;  // by search pattern

// Whether a flow file of the destination, of any flavour, names the path.
// A flow file that cannot be read stops the program.
//
// The flow files are those that a search for them would report: the
// directory's name index gives their names, and each must stat as the
// search's entries do. Their texts are kept between searches: a file whose
// kept text names the path is looked at first, so that a listed bundle
// costs one stat as a rule; the answer is the same in any order.
bool IsListed(const PString& directory, const PString& baseName, const PString& path) {
  const PString wanted = UpperText(path);
  const PString pattern = directory + baseName + "?lo";
  const NameMatches& matches = MatchingNames(pattern);
  DestinationFlows& flows = Destinations[pattern];
  if (flows.generation != matches.generation || flows.texts.size() != matches.names.size()) {
    flows.generation = matches.generation;
    flows.texts.clear();
    for (const PString& flowName : matches.names) flows.texts.push_back(&KeptFlowText(directory + flowName));
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (FlowText* text : flows.texts) {
      // First the files whose kept texts name the path, then the others.
      if ((pass == 0) != FlowTextHolds(*text, wanted)) continue;
      HostFileInfo info;
      if (HostStatPath(*text->path, info) != 0) continue;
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
  int error = HostCreate(path, true, fd);
  if (error == EEXIST) return FlagResult::Busy;
  if (error != 0) return FlagResult::Failed;
  HostHoldFlag(path);
  // The process id is what other programs show for a flag; the flag works
  // without it, so a failure to write it changes nothing.
  std::string pid = std::to_string(getpid()) + "\n";
  HostWrite(fd, pid.data(), pid.size());
  HostClose(fd);
  return FlagResult::Taken;
}

// Opens the flow file for appending, creating it when it is missing, and
// cuts it at a Ctrl-Z near its end. Answers 0 or the failure; size is the
// length of the file after the cut, and lineEnded tells whether the text
// then ends with a line end (or is empty); opened is the file before the cut.
int OpenForAppend(const PString& path, int& fd, int64_t& size, bool& lineEnded, HostFileInfo& opened) {
  int error = HostOpenAppend(path, fd);
  if (error == ENOENT) {
    error = HostCreate(path, true, fd);
    // Someone created it meanwhile: append to theirs.
    if (error == EEXIST) error = HostOpenAppend(path, fd);
  }
  if (error != 0) return error;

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
    if (error == 0 && got != want) error = EIO;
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
      if (error == 0 && got != 1) error = EIO;
      lineEnded = last == '\r' || last == '\n';
    }
  }
  if (error != 0) HostClose(fd);
  return error;
}

// Appends "#path" as one whole line in one write. A line that cannot be
// written whole is taken back, and the program stops. The kept text of the
// flow file learns of the line.
void AppendLine(int fd, int64_t size, bool lineEnded, const PString& path, const PString& flowPath,
                const HostFileInfo& opened) {
  std::string line = lineEnded ? "" : "\r\n";
  line += "#" + path + "\r\n";
  if (int error = HostWrite(fd, line.data(), line.size())) {
    HostTruncate(fd, size);
    HostClose(fd);
    IoErrorStop(error, true);
  }
  HostFileInfo appended;
  if (HostStatOpen(fd, appended) != 0) appended = HostFileInfo{};
  NoteFlowFileAppend(flowPath, opened, size, "#" + path, static_cast<int64_t>(line.size()), appended);
  if (int error = HostClose(fd)) IoErrorStop(error, true);
}

void Verdict(int colour, const PString& text) {
  SetTextColour(colour);
  ConsoleWriteLine(text);
}

void HandleBundle(const PString& directory, const DirEntry& entry) {
  const PString bundle = UpperText(entry.name);
  if (!IsBundleName(bundle)) return;
  // A bundle cut to nothing after it was sent waits for the tosser to use
  // it again; attaching it would send an empty file on every run.
  if (entry.size == 0) return;

  const Destination destination = BundleDestination(directory, bundle);
  const PString bundlePath = directory + entry.storedName;
  if (IsListed(directory, destination.baseName, bundlePath)) return;

  SetTextColour(ColourNormal);
  ConsoleWrite("Found: " + bundle + " for " + destination.text + ", ");

  DirEntry found;
  if (FindNamedEntry(directory + destination.baseName + "bsy", found)) return Verdict(ColourError, "busy");
  FlagResult flag = TakeBusyFlag(directory + LowerText(destination.baseName) + "bsy");
  if (flag == FlagResult::Busy) return Verdict(ColourError, "busy");

  SetTextColour(ColourSuccess);
  const PString flowName = destination.baseName + CommandArgs.flavour + "lo";
  ConsoleWrite(PString("creating ") + CommandArgs.flavour + "lo, ");
  if (flag == FlagResult::Failed) return Verdict(ColourError, "error");

  // An existing flow file of the flavour counts whatever its letter case;
  // a new one gets the lower-case name that Unix mailers look for.
  const PString flowPath = FindNamedEntry(directory + flowName, found) ? directory + found.storedName
                                                                       : directory + LowerText(flowName);
  int fd = -1;
  int64_t size = 0;
  bool lineEnded = true;
  HostFileInfo opened;
  if (OpenForAppend(flowPath, fd, size, lineEnded, opened) != 0) {
    HostDropFlag();
    return Verdict(ColourError, "error");
  }
  AppendLine(fd, size, lineEnded, bundlePath, flowPath, opened);
  HostDropFlag();
  Verdict(ColourSuccess, "done");
}

}  // namespace

void ReattachLostBundles(const PString& directory) {
  if (directory.empty()) return;
  PString path = directory;
  if (path.back() != '/') path += '/';
  if (!EnterWalk(path)) return;
  DirEntry entry;
  bool searching = false;
  while (FindEntry(path + "*.*", entry, searching)) {
    if ((entry.attributes & AttrDirectory) != 0) {
      if (IsPointDirectoryName(entry.name)) ReattachLostBundles(path + entry.storedName);
      continue;
    }
    HandleBundle(path, entry);
  }
  LeaveWalk();
}
