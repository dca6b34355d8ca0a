// The directories that a run looks at, each listed once and each entry
// looked at once, kept until the run ends: for a command that writes
// nothing and counts the outbound as it found it. The entries answer as a
// directory search would: in name order, hidden names and (in the DOS
// build) names without an 8.3 form left out, and an entry that went away,
// or a link that leads nowhere, is no entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/errors.h"
#include "host/file_system.h"
#include "outbound/find_entry.h"
#include "text/text.h"

struct SnapshotEntry {
  PString stored;  // the name as stored
  int64_t size = 0;
  int64_t modifiedSeconds = 0;  // the last modification, from 1970 on
  uint32_t permissions = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint8_t attributes = 0;
  bool regular = false;
  // Gone: it went away, or is a link that leads nowhere. Unreadable: it is
  // there, but could not be looked at (a path past the longest, a directory
  // without search permission).
  enum class Facts : uint8_t { Unknown, Known, Gone, Unreadable } facts = Facts::Unknown;
};

struct DirectorySnapshot {
  // Why the directory could not be listed, at all or whole (entries then
  // holds the names read before the failure); HostOk when it was.
  HostError failure = HostOk;
  std::vector<SnapshotEntry> entries;  // in name order
  // Open while the directory is walked: its entries are looked at through
  // it rather than by their full paths.
  OpenFile handle;
  // For the lookups of names without wildcards, made at the first: for
  // each name in upper case, the place of the first entry that has it,
  // by a hash of it (open addressing; UINT32_MAX marks a free slot), each
  // slot two words: the place, and the upper half of the name's hash.
  std::vector<uint32_t> firstByUpper;
};

struct Snapshots {
  FileSystem& fs;
  std::unordered_map<PString, DirectorySnapshot> byDirectory;  // by directory part, as given
  // The directory that FindSnapshotEntry looked a name up in last, and its
  // snapshot (the map's elements stay where they are).
  PString lastDirectory;
  DirectorySnapshot* last = nullptr;

  explicit Snapshots(FileSystem& fileSystem) : fs(fileSystem) {}
  ~Snapshots();
  Snapshots(const Snapshots&) = delete;
  Snapshots& operator=(const Snapshots&) = delete;
};

// The snapshot of a directory (a path that ends in the separator, or empty
// for the current one), listed the first time it is asked for. A walk
// opens it until EndSnapshotWalk.
DirectorySnapshot& SnapshotOf(Snapshots& snapshots, const PString& directory, bool walk);
void EndSnapshotWalk(Snapshots& snapshots, DirectorySnapshot& snapshot);
// The entry at position k of the directory's snapshot, as a search reports
// it; false when it cannot be reached (the entry's facts say why). Without withTime its time is 0: a
// walk that needs the time of a few entries only spares the others' packing.
bool SnapshotEntryAt(Snapshots& snapshots, DirectorySnapshot& snapshot, const PString& directory, size_t k,
                     DirEntry& entry, bool withTime = true);
// Takes the facts of the entry at position k from a look made otherwise:
// a walk that opens a file to read it anyway looks at the opened file,
// which spares a look at it by name.
void KnowSnapshotEntry(DirectorySnapshot& snapshot, size_t k, const FileFacts& facts);
// The entry that a directory search for the pattern would report first:
// the first name in name order that the name part matches and that can be
// reached. A name part without wildcards is found without going through
// the whole directory.
bool FindSnapshotEntry(Snapshots& snapshots, const PString& pattern, DirEntry& entry);
