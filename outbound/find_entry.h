// The directory search: one step at a time over the entries whose names
// match the name part of a pattern, without regard to letter case.
#pragma once

#include <cstdint>
#include <memory>

#include "host/errors.h"
#include "host/file_system.h"
#include "outbound/name_index.h"
#include "text/text.h"

inline constexpr uint8_t AttrReadOnly = 0x01;
inline constexpr uint8_t AttrDirectory = 0x10;

struct DirectorySearch;

struct DirEntry {
  std::shared_ptr<DirectorySearch> search;  // the open enumeration
  uint8_t attributes = 0;
  uint32_t time = 0;  // packed DOS date-time of the last write
  int64_t size = 0;
  bool regular = false;  // a plain file: no directory, FIFO, socket or device
  bool link = false;     // a symbolic link, where none is followed
  // The permission bits, and the user and group that own it (see FileFacts).
  uint32_t permissions = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  PString name;        // as the build shows it
  PString storedName;  // as it is stored on disk
  // Why the directory of the search could not be listed, or not whole;
  // HostOk when it was. Set when the search ends.
  HostError failure = HostOk;
  // Why the entry, listed, could not be looked at (a read fault, say); its
  // other facts are then unknown. HostOk when it was looked at.
  HostError lookFailure = HostOk;
  // Whether the facts above name and storedName are known: always after
  // FindEntry, after FindEntryName only once LookAtEntry answered true.
  bool looked = false;
};

// Fills in the facts of an entry as a search reports them: a directory
// has no size of its own, and the attributes follow the file's kind and
// permissions.
// Without withTime, time is left as it is, for a caller that packs it
// only where it is wanted (packing takes the host's local time).
void DescribeEntry(const FileFacts& facts, const PString& shown, const PString& stored, DirEntry& entry,
                   bool withTime = true);

// The caller sets searching to false and calls again with the same entry
// and flag until the answer is false. Any failure ends the search.
bool FindEntry(FileSystem& fs, const PString& pattern, DirEntry& entry, bool& searching);
// The same search, which reports each name without looking at its entry:
// a walk that needs the facts of a few entries only spares the others'
// stat. LookAtEntry then gives the facts of the entry just reported, and
// answers false where it went away, as FindEntry would have passed it by.
// With indexes, the names are those of the directory's name index (see
// IndexedNames), which then lists the directory where it has not yet.
bool FindEntryName(FileSystem& fs, const PString& pattern, DirEntry& entry, bool& searching,
                   NameIndexes* indexes = nullptr);
bool LookAtEntry(FileSystem& fs, DirEntry& entry);
// The open directory of the search that reported the entry, through which
// its file can be opened; AsGiven once the search has ended.
OpenFile EntryDirectory(const DirEntry& entry);

// The entry that a search for the path would report first, for a path
// whose name part holds no wildcard, without listing the directory each
// time: the name as given, with one stat, where the directory's name index
// (outbound/name_index.h) holds no other name that it could match; else
// the first name of the index that it matches and that can be reached.
bool FindNamedEntry(NameIndexes& indexes, const PString& path, DirEntry& entry);
