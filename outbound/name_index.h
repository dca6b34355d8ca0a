// The names of the directories that the program looks names up in, kept
// between lookups so that a lookup does not list its directory again.
//
// An index holds the names that a directory search would report (hidden
// names and, in the DOS build, names without an 8.3 form left out), and
// answers them in name order, as the search lists them. Before each use it
// is brought up to date: from the host's change notices of the directory
// where the host gives them (so that what other programs and this one
// create or remove is seen at once, unless the caller takes the answer as
// of the notices applied so far), otherwise by listing the directory again
// whenever its modification time or identity changed.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/file_system.h"
#include "text/text.h"

// The names, as stored, of the entries of a pattern's directory whose
// names its name part matches (the file-name test), in name order. The
// entries are not looked at: whether each can be reached is the caller's
// to find out, as a directory search does for every entry it reports.
// Two answers of the same generation hold the same names.
struct NameMatches {
  uint64_t generation = 0;
  std::vector<PString> names;
  // The directory is there but could not be listed whole (no handle left,
  // access denied, a read fault): the names may be missing some.
  bool failed = false;
  // Changes whenever a file of the directory may have been written to, cut,
  // made, removed or renamed; 0 where no change notices follow the
  // directory. A file that was looked at under one stamp is unchanged for
  // as long as the stamp stays the same.
  uint64_t contentStamp = 0;
};

struct NameIndex;

// The name indexes of one run of a command: the directories it has listed,
// kept until the run ends, and the change notices that keep them current.
struct NameIndexes {
  std::unordered_map<PString, std::unique_ptr<NameIndex>> byDirectory;
  // The watched indexes by their watch; two spellings of one directory
  // share a watch.
  std::unordered_multimap<int, NameIndex*> watched;
  // The index used last: a walk looks names up in one directory at a time.
  NameIndex* last = nullptr;
  FileSystem& fs;      // that the directories are listed and watched on
  uint64_t clock = 0;  // the last content stamp given
  NameMatches unkept;  // the answer for a name without wildcards
  // For a run that changes nothing and only tells what it found: each
  // directory is taken as it was listed first, neither watched nor looked
  // at again, and its content stamp never changes.
  bool asListed = false;

  explicit NameIndexes(FileSystem& fileSystem);
  ~NameIndexes();
  NameIndexes(const NameIndexes&) = delete;
  NameIndexes& operator=(const NameIndexes&) = delete;
};

// How current an answer must be.
enum class NoticeUse {
  // The change notices that have come are applied first: the answer is
  // the directory as it is now.
  Read,
  // The answer rests on the notices applied so far, without reading the
  // queue: for an answer that is acted on only once a current one agrees.
  Applied,
};

// The answer stays as it is until the next call.
const NameMatches& MatchingNames(NameIndexes& indexes, const PString& pattern, NoticeUse use = NoticeUse::Read);
// Makes the next use of the directory's index list the directory again
// unless change notices keep the index current: for an answer that must
// not rest on a time stamp's grain.
void DoubtNames(NameIndexes& indexes, const PString& directory);

// How many names of its directory the name part of a path, which holds no
// wildcard, can match, by the directory's index brought up to date (or
// as of the notices applied so far, as use says):
// None where the change notices tell that none does (or, in
// a run that takes each directory as first listed, its listing), so that
// a search finds nothing and a look at the name could only fail;
// AtMostOne where, if the name itself is there, it is the one that a
// search finds; Unknown where the directory could not be listed, as a
// search then finds nothing sure.
enum class NameForms { Unknown, None, AtMostOne, Several };
NameForms NamesOfForm(NameIndexes& indexes, const PString& path, NoticeUse use = NoticeUse::Read);
// Every name of the directory's index, brought up to date, in name order:
// a walk of the directory takes its names from the index that its
// searches use, so that the directory is listed once for both. On a
// failure to list it (part-way, or at all), the names read before it and
// the failure.
HostError IndexedNames(NameIndexes& indexes, const PString& directory, std::vector<std::string>& names);
