// The outbound scan: flow files give their link by name and count what
// their lines name; netmail packets give their link by their header.
#include "report/scan.h"

#include <optional>

#include "console/console.h"
#include "fido/address.h"
#include "fido/packet.h"
#include "host/errors.h"
#include "host/file_system.h"
#include "host/paths.h"
#include "host/system.h"
#include "outbound/find_entry.h"
#include "outbound/link_place.h"
#include "outbound/link_state.h"
#include "outbound/listing.h"
#include "outbound/names.h"
#include "outbound/snapshot.h"
#include "outbound/text_file.h"
#include "text/dos_time.h"

namespace {

void ShowProgress(const ViewState& view) {
  ConsoleWrite(AddressText(view.currentAddress, false) + ": ");
  ClearToLineEnd();
  YieldIfDue();
}

// A message on a file that could not be looked at: a line of its own from
// column 1. The run has failed.
void PacketMessage(ViewState& view, const PString& text) {
  view.failed = true;
  ReturnToLineStart();
  ConsoleWrite(text);
  ClearToLineEnd();
  ConsoleWriteLine("");
}

// A directory that could not be searched, whole or at all: nothing in it
// can be counted. Said in light red, and the run has failed.
void SayCantSearch(ViewState& view, const PString& directory, HostError why = HostOk) {
  view.unsearched = true;
  SetTextColour(ColourError);
  PacketMessage(view, "Can't search: " + directory + (why != HostOk ? HostReasonText(why) : PString()));
  SetTextColour(ColourScan);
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

// Counts the files that the lines of a flow file name, the file opened (or
// not: opened tells why). A line is looked up whole; a read error of an
// opened flow file is the I/O-error stop.
void MeasureFlowFile(ViewState& view, size_t link, TextFile& file, HostError opened, const PString& path,
                     const PString& name) {
  if (opened != HostOk) {
    view.failed = true;
    ConsoleWriteLine("can't open: " + name);
    return;
  }
  // A FIFO or a device holds no lines: its reads could wait or never end.
  if (!file.regular) file.atEnd = true;
  for (;;) {
    PString line;
    bool got = false;
    HostError error = ReadTextLine(file, line, got);
    if (error != HostOk) {
      CloseTextFile(file);
      StopOnIoError(error, false, path);
    }
    if (!got) break;
    if (!line.empty() && (line[0] == '#' || line[0] == '^')) line.erase(0, 1);
    ToProgramSeparators(line);
    AdvanceSpinner(view.spinnerCount);
    DirEntry found;
    // The line is looked up whole, as a directory search would find it
    // first, in the directory as the run first listed it.
    if (!FindSnapshotEntry(view.snapshots, line, found)) continue;
    CountNamedFile(view.links.records[link], found);
  }
  if (CloseTextFile(file) != HostOk) {
    view.failed = true;
    ConsoleWriteLine("can't close: " + name);
  }
}

// The bytes of a small state file, at most limit of them; false when it
// went away (nothing to say) or could not be read (said).
bool ReadStateFile(ViewState& view, OpenFile directory, const PString& path, const PString& stored,
                   const PString& shown, size_t limit, PString& bytes) {
  bool regular = false;
  const HostError error = ReadFileStartIn(view.fs, directory, path, stored, limit, bytes, regular);
  if (IsAbsence(error)) return false;
  if (error != HostOk || !regular) PacketMessage(view, "Can't read: " + shown);
  return error == HostOk && regular;
}

// Notes what a link's state file tells: the time of a busy flag, the end
// of a hold, the tries.
void NoteStateFile(ViewState& view, OpenFile handle, const PString& directory, const DirEntry& entry, StateFile kind) {
  LinkState& state = view.states[LinkKey(FlowFileLink(directory, entry.name, view.zone).address)];
  if (kind == StateFile::Busy || kind == StateFile::CallBusy) {
    (kind == StateFile::Busy ? state.busySince : state.callSince) = UnpackDosTime(entry.time);
    return;
  }
  PString bytes;
  const size_t limit = kind == StateFile::Hold ? 64 : 5 + TryMessageLimit + 256;
  if (!ReadStateFile(view, handle, JoinPath(directory, entry.storedName), entry.storedName,
                     JoinPath(directory, entry.name), limit, bytes)) {
    return;
  }
  if (kind == StateFile::Hold) {
    int64_t until = 0;
    if (ParseHoldFile(bytes, until)) state.holdUntil = until;
  } else {
    state.tried = ParseTryFile(bytes, state.tries);
  }
}

// The flavour of a flow file (.hlo) or a netmail packet (.cut, .out) by its
// name; 0 for other names.
uint8_t FlavourOfName(const PString& name) {
  if (name.size() != 12 || name[8] != '.') return 0;
  const PString tail = UpperText(name.substr(10));
  return tail == "LO" || tail == "UT" ? FlavourBit(name[9]) : 0;
}

}  // namespace

void ScanFileBox(ViewState& view, const FidoAddress& address, const PString& path, char flavour) {
  const PString box = AsDirectory(path);
  OpenFile handle;
  std::vector<std::string> names;
  const HostError listed = ListSearchNames(view.fs, box, handle, names);
  if (handle.IsOpen()) {
    for (const std::string& name : names) {
      FileFacts facts;
      if (view.fs.Stat(handle, name, true, facts) != HostOk || !facts.IsRegular()) continue;
      LinkRecord& record = view.links.records[FindOrAddLink(view.links, address)];
      record.fileBytes += facts.size;
      KeepOldest(record.oldestTime, PackDosTime(facts.modifiedNanoseconds / 1000000000));
      record.state.flavours |= FlavourBit(flavour);
    }
    view.fs.Close(handle);
  }
  if (listed != HostOk && !IsAbsence(listed)) SayCantSearch(view, box, listed);
}

void MergeLinkStates(ViewState& view) {
  for (LinkRecord& record : view.links.records) {
    const auto found = view.states.find(LinkKey(record.address));
    if (found == view.states.end()) continue;
    const uint8_t flavours = record.state.flavours;
    record.state = found->second;
    record.state.flavours = flavours;
  }
}

bool ReadPacketHeader(ViewState& view, const PString& path, const PString& shown, FidoAddress& destination,
                      uint32_t& fileTime, OpenFile directory, const PString& stored) {
  ScopedFile packet(view.fs);
  OpenFile& file = packet.file;
  const HostError opened = directory.IsOpen() && !PathTooLong(path)
                               ? view.fs.Open(directory, stored, OpenMode::Read, file)
                               : view.fs.Open(AsGiven, path, OpenMode::Read, file);
  if (opened != HostOk) {
    PacketMessage(view, "Can't open: " + shown);
    return false;
  }
  unsigned char header[PacketHeaderBytes];
  size_t have = 0;
  FileFacts facts;
  // A FIFO or a device holds no header: its reads could wait or never end.
  bool readable = view.fs.StatOpen(file, facts) == HostOk && facts.IsRegular();
  while (readable && have < PacketHeaderBytes) {
    size_t got = 0;
    if (view.fs.Read(file, header + have, PacketHeaderBytes - have, got) != HostOk || got == 0) {
      readable = false;
    }
    have += got;
  }
  if (readable) {
    fileTime = PackDosTime(facts.modifiedNanoseconds / 1000000000);
    destination = PacketDestination(header);
  } else {
    PacketMessage(view, "Can't read: " + shown);
  }
  if (view.fs.Close(file) != HostOk) PacketMessage(view, "Can't close: " + shown);
  return readable;
}

namespace {

// Scans a directory and the point directories in it. One that cannot be
// searched, whole or at all (missing, unreadable, nested past the longest
// path), is said once its scan is done, as LOST's walk says it.
void ScanTree(ViewState& view, const PString& path) {
  const PString directory = AsDirectory(path);
  // A point directory that leads back into one being walked is passed by.
  const WalkStart start = EnterWalk(view.fs, view.walk, directory);
  if (start != WalkStart::Entered) {
    ClearToLineEnd();
    if (start == WalkStart::Unreachable) SayCantSearch(view, directory, view.walk.unreachable);
    return;
  }
  DirectorySnapshot& snapshot = SnapshotOf(view.snapshots, directory, true);
  for (size_t k = 0; k < snapshot.entries.size(); ++k) {
    const SnapshotEntry& listed = snapshot.entries[k];
    // The walk reads flow files, packets and state files, and goes into
    // point directories. Any other name it passes by without a look: such
    // a file counts only when a flow file's line names it, and is looked at
    // then, as most of the bundles are.
    const bool flowName = IsFlowFileName(listed.stored);
    const StateFile kind = StateFileOfName(listed.stored);
    const bool packetName = IsPacketName(listed.stored);
    const bool pointName = IsPointDirectoryName(listed.stored);
    if (!flowName && kind == StateFile::None && !packetName && !pointName) continue;
    // A flow file is read whatever it is: it is opened before it is looked
    // at, and its facts are those of the opened file. One that cannot be
    // opened is looked at by name, and is said unless it is gone.
    PString flowPath;
    TextFile flow;
    std::optional<HostError> flowOpened;
    const auto openFlow = [&] {
      flowPath = JoinPath(directory, listed.stored);
      flowOpened = OpenTextFileIn(view.fs, snapshot.handle, flowPath, listed.stored, flow);
    };
    if (listed.facts == SnapshotEntry::Facts::Unknown && flowName) {
      openFlow();
      if (flowOpened == HostOk) KnowSnapshotEntry(snapshot, k, flow.opened);
    }
    DirEntry entry;
    // Only a state file's time is told of here: the others' is not packed.
    if (!SnapshotEntryAt(view.snapshots, snapshot, directory, k, entry, false)) {
      // One that is there but cannot be looked at is not passed by unsaid,
      // as LOST's walk does not pass it by: a point directory is walked, and
      // its search fails and is said; a flow file or a packet is opened, and
      // that fails and is said. A state file then tells nothing.
      if (listed.facts != SnapshotEntry::Facts::Unreadable || kind != StateFile::None) continue;
      if (pointName) {
        ScanTree(view, JoinPath(directory, listed.stored));
        continue;
      }
      entry.storedName = listed.stored;
      SystemShownName(listed.stored, entry.name);
    }
    if (entry.attributes & AttrDirectory) {
      if (pointName) ScanTree(view, JoinPath(directory, entry.storedName));
      continue;
    }
    if (kind != StateFile::None) {
      SnapshotEntryAt(view.snapshots, snapshot, directory, k, entry);
      NoteStateFile(view, snapshot.handle, directory, entry, kind);
      continue;
    }
    if (flowName) {
      view.currentAddress = FlowFileLink(directory, entry.name, view.zone).address;
      ShowProgress(view);
      size_t link = FindOrAddLink(view.links, view.currentAddress);
      view.links.records[link].state.flavours |= FlavourOfName(entry.name);
      if (!flowOpened) openFlow();
      MeasureFlowFile(view, link, flow, *flowOpened, flowPath, entry.name);
    } else if (packetName) {
      uint32_t fileTime = 0;
      // A packet whose header cannot be read has no link to count for.
      const PString packet = JoinPath(directory, entry.storedName);
      if (ReadPacketHeader(view, packet, JoinPath(directory, entry.name), view.currentAddress, fileTime,
                           snapshot.handle, entry.storedName)) {
        ShowProgress(view);
        LinkRecord& record = view.links.records[FindOrAddLink(view.links, view.currentAddress)];
        ConsoleWrite("mail");
        record.netmailBytes += entry.size;
        record.state.flavours |= FlavourOfName(entry.name);
        KeepOldest(record.oldestTime, fileTime);
      }
    } else {
      continue;  // a file of a point directory's name
    }
    ReturnToLineStart();
  }
  EndSnapshotWalk(view.snapshots, snapshot);
  LeaveWalk(view.walk);
  ClearToLineEnd();
  if (snapshot.failure != HostOk) SayCantSearch(view, directory, snapshot.failure);
}

}  // namespace

void ScanDirectory(ViewState& view, const PString& path) {
  if (!path.empty()) ScanTree(view, path);
}
