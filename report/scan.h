// The outbound scan: what waits for each link, from flow files and
// netmail packets.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "fido/address.h"
#include "outbound/snapshot.h"
#include "outbound/walk.h"
#include "report/link_table.h"
#include "text/text.h"

// What the scans of one VIEW run share: the links found so far, the link
// now being counted, the spinner, the zone of the outbound's links, and
// the directories listed.
struct ViewState {
  explicit ViewState(FileSystem& fileSystem) : fs(fileSystem), snapshots(fileSystem) {}
  FileSystem& fs;
  LinkTable links;
  FidoAddress currentAddress;
  uint8_t spinnerCount = 0;
  int16_t zone = 0;     // the zone of the links that flow files name
  Snapshots snapshots;  // each directory listed once, each entry looked at once
  WalkStack walk;
  // What the state files of the links tell, by LinkKey, until the links
  // of the table take it (MergeLinkStates).
  std::unordered_map<uint64_t, LinkState> states;
  bool failed = false;  // a file or directory could not be looked at
  // A directory of the scan could not be searched, whole or at all: what
  // the table holds is not all that waits.
  bool unsearched = false;
};

// Scans a directory and its point directories; each one that cannot be
// searched is said on a line of its own.
void ScanDirectory(ViewState& view, const PString& path);
// Counts the files of a link's outbound file box as files for the link,
// sent with the flavour given. A box that is not there holds nothing; one
// that cannot be searched is said on a line of its own.
void ScanFileBox(ViewState& view, const FidoAddress& address, const PString& path, char flavour);
// Gives the links of the table what their state files told.
void MergeLinkStates(ViewState& view);
// The destination that the header of the packet at path names, and the
// packet's time; false when it could not be read (the message, naming the
// packet as shown, is out) and then neither is set. Where directory, the
// open directory of path, is given, the packet is opened as stored inside it.
bool ReadPacketHeader(ViewState& view, const PString& path, const PString& shown, FidoAddress& destination,
                      uint32_t& fileTime, OpenFile directory = AsGiven, const PString& stored = PString());
