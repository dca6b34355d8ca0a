// The outbound scan: flow files give their link by name and count what
// their lines name; netmail packets give their link by their header.
#include "report/scan.h"

#include "app/args.h"
#include "app/build.h"
#include "app/console.h"
#include "app/entry.h"
#include "app/stop.h"
#include "fido/address.h"
#include "host/files.h"
#include "outbound/find_entry.h"
#include "outbound/names.h"
#include "outbound/text_file.h"
#include "outbound/walk.h"

namespace {

// The part of the Type-2 (2+) packet header that is read, and where the
// destination's address parts lie in it (little-endian 16-bit words).
constexpr size_t PacketHeaderSize = 58;
constexpr size_t HeaderDestNode = 2;
constexpr size_t HeaderDestNet = 22;
constexpr size_t HeaderDestZone = 36;
constexpr size_t HeaderDestPoint = 52;

int16_t HeaderWord(const unsigned char* header, size_t offset) {
  return static_cast<int16_t>(header[offset] | (header[offset + 1] << 8));
}

// The characters of text at 0-based positions start to start + length - 1,
// as far as the text has them.
PString Stretch(const PString& text, ptrdiff_t start, ptrdiff_t length) {
  ptrdiff_t end = start + length;
  if (start < 0) start = 0;
  if (end > static_cast<ptrdiff_t>(text.size())) end = static_cast<ptrdiff_t>(text.size());
  if (end <= start) return PString();
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

int16_t HexPart(const PString& text) {
  return static_cast<int16_t>(ParseHex(text) & 0xFFFF);
}

// The link of a flow file: in a point directory the node comes from the
// eight characters before the first ".PNT" of the path and the point from
// the file name; otherwise net and node come from the file name.
FidoAddress FlowFileAddress(const PString& directory, const PString& name) {
  FidoAddress address;
  address.zone = CommandArgs.mainAka.zone;
  size_t marker = UpperText(directory).find(".PNT");
  if (marker != PString::npos) {
    ptrdiff_t p = static_cast<ptrdiff_t>(marker);
    address.net = HexPart(Stretch(directory, p - 8, 4));
    address.node = HexPart(Stretch(directory, p - 4, 4));
    address.point = HexPart(Stretch(name, 0, 8));
  } else {
    address.net = HexPart(Stretch(name, 0, 4));
    address.node = HexPart(Stretch(name, 4, 4));
    address.point = 0;
  }
  return address;
}

void ShowProgress(const ViewState& view) {
  ConsoleWrite(AddressText(view.currentAddress, false) + ": ");
  ClearToLineEnd();
  YieldIfDue();
}

// A message on a packet: a line of its own from column 1.
void PacketMessage(const PString& text) {
  ReturnToLineStart();
  ConsoleWrite(text);
  ClearToLineEnd();
  ConsoleWriteLine("");
}

void CountNamedFile(LinkRecord& record, const DirEntry& found) {
  KeepOldest(record.oldestTime, found.time);
  if (IsPacketName(found.name)) {
    record.netmailBytes += found.size;
  } else if (IsBundleName(found.name)) {
    record.arcmailBytes += found.size;
  } else {
    record.fileBytes += found.size;
  }
}

// The entry that a flow-file line names, looked up whole as a directory
// search would find it first. A name part without wildcards is looked up
// by name (one stat as a rule) rather than by listing its directory.
bool FindLineEntry(const PString& line, DirEntry& found) {
  if (!NamePartHoldsWildcard(line)) return FindNamedEntry(line, found);
  bool searching = false;
  return FindEntry(line, found, searching);
}

// Counts the files that the lines of a flow file name. A line is looked up
// whole; a read error of an opened flow file is the I/O-error stop.
void MeasureFlowFile(ViewState& view, size_t link, const PString& path, const PString& name) {
  TextFile file;
  if (OpenTextFile(path, file) != 0) {
    ConsoleWriteLine("can't open: " + name);
    return;
  }
  for (;;) {
    PString line;
    bool got = false;
    int error = ReadTextLine(file, line, got);
    if (error != 0) IoErrorStop(error, false);
    if (!got) break;
    if (!line.empty() && (line[0] == '#' || line[0] == '^')) line.erase(0, 1);
    AdvanceSpinner(view.spinnerCount);
    DirEntry found;
    if (!FindLineEntry(line, found)) continue;
    CountNamedFile(view.links.records[link], found);
  }
  if (CloseTextFile(file) != 0) ConsoleWriteLine("can't close: " + name);
}

// Restores the open mode on every way out of the header read.
struct OpenModeScope {
  uint8_t saved;
  explicit OpenModeScope(uint8_t mode) : saved(DefaultOpenMode) { DefaultOpenMode = mode; }
  ~OpenModeScope() { DefaultOpenMode = saved; }
  OpenModeScope(const OpenModeScope&) = delete;
  OpenModeScope& operator=(const OpenModeScope&) = delete;
};

}  // namespace

bool ReadPacketHeader(ViewState& view, const PString& path, uint32_t& fileTime) {
  OpenModeScope mode(OpenReadDenyNone);
  int fd = -1;
  if (HostOpenRead(path, fd) != 0) {
    PacketMessage("Can't open: " + path);
    return false;
  }
  unsigned char header[PacketHeaderSize];
  size_t have = 0;
  HostFileInfo info;
  bool readable = HostStatOpen(fd, info) == 0;
  while (readable && have < PacketHeaderSize) {
    size_t got = 0;
    if (HostRead(fd, header + have, PacketHeaderSize - have, got) != 0 || got == 0) {
      readable = false;
    }
    have += got;
  }
  if (readable) {
    fileTime = info.packedTime;
    view.currentAddress.zone = HeaderWord(header, HeaderDestZone);
    view.currentAddress.net = HeaderWord(header, HeaderDestNet);
    view.currentAddress.node = HeaderWord(header, HeaderDestNode);
    view.currentAddress.point = HeaderWord(header, HeaderDestPoint);
  } else {
    PacketMessage("Can't read: " + path);
  }
  if (HostClose(fd) != 0) PacketMessage("Can't close: " + path);
  return readable;
}

void ScanDirectory(ViewState& view, const PString& path) {
  if (path.empty()) return;
  PString directory = path;
  if (directory.back() != '/') directory += '/';
  // A point directory that leads back into one being walked is passed by.
  if (!EnterWalk(directory)) {
    ClearToLineEnd();
    return;
  }
  DirEntry entry;
  bool searching = false;
  while (FindEntry(directory + "*.*", entry, searching)) {
    if (entry.attributes & AttrDirectory) {
      if (IsPointDirectoryName(entry.name)) ScanDirectory(view, directory + entry.storedName);
      continue;
    }
    if (MatchFileName(FlowFileMask, entry.name)) {
      view.currentAddress = FlowFileAddress(directory, entry.name);
      ShowProgress(view);
      size_t link = FindOrAddLink(view);
      MeasureFlowFile(view, link, directory + entry.storedName, entry.name);
    } else if (IsPacketName(entry.name)) {
      uint32_t fileTime = 0;
      // A packet whose header cannot be read has no link to count for.
      if (ReadPacketHeader(view, directory + entry.storedName, fileTime)) {
        ShowProgress(view);
        LinkRecord& record = view.links.records[FindOrAddLink(view)];
        ConsoleWrite("mail");
        record.netmailBytes += entry.size;
        KeepOldest(record.oldestTime, fileTime);
      }
    } else {
      continue;
    }
    ReturnToLineStart();
  }
  LeaveWalk();
  ClearToLineEnd();
}
