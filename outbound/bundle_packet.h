// The destination of an ArcMail bundle, read from the netmail packet inside
// it: a bundle is an archive of packets, and a packet's header names the
// node it goes to whatever the bundle's name says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fido/address.h"
#include "fido/packet.h"
#include "host/errors.h"
#include "host/file_system.h"
#include "text/text.h"

// The entries of an archive that are looked at for a packet.
inline constexpr int BundleEntryLimit = 16;
// The unpacked bytes of other entries that are passed over ahead of the
// packet at most: a packer puts the packets first, and what takes more
// than this to reach them is no bundle to spend a run on.
inline constexpr int64_t BundleSkipLimit = 1 << 20;

// What reading a bundle for its packet gave.
enum class BundleKind {
  // The header of the first packet (an entry whose name ends in ".pkt", in
  // any letter case) among the first 16 entries gave the destination.
  Packet,
  // The file does not start as an archive of a kind that can be read (ZIP,
  // RAR, 7-Zip, LHA/LZH, CAB): an ARJ, ARC or ZOO bundle, or no archive.
  NoArchive,
  // A ZIP without its end record (the end of central directory): cut
  // short, or still being written. A tosser refuses it whatever its first
  // entries hold, so it is not sent; once whole, a later run finds it so.
  Damaged,
  // An archive that cannot be read to a packet header: damaged, truncated,
  // encrypted, no packet among the first entries, a packet shorter than
  // its header, or more than BundleSkipLimit ahead of the packet.
  Unreadable,
  // Gone, a symbolic link, or no plain file: no bundle to send.
  NoFile,
  // The file could not be opened or read, or memory ran out: error says
  // why. Nothing is known of the bundle.
  Failed,
};

struct BundleRead {
  BundleKind kind = BundleKind::Failed;
  FidoAddress destination;   // of a Packet: the header's words (zone 0 when it leaves it open)
  HostError error = HostOk;  // of Failed
  // The plain file as it was opened: its size (-1 where it was not looked
  // at) and its last modification. An empty one is NoArchive, unread.
  int64_t size = -1;
  int64_t modifiedNanoseconds = 0;
};

// Reads the bundle at path for its packet's destination. A ZIP is read
// from its entries' own headers, never from its central directory; only
// its last bytes are looked at first for its end record. Every read goes
// through the host's file routines. With the open
// directory that holds it and its name there, the bundle is opened
// through the directory: the path's other names are not looked up again.
BundleRead ReadBundle(FileSystem& fs, const PString& path, OpenFile directory = AsGiven, const PString& name = {});
