// The directory search on the host: the directory part of the pattern is
// used as given, its name part is matched by the file-name test without
// regard to letter case. Names that start with '.' are hidden. The names
// come in name order, whatever order the file system keeps them in, so
// that every machine lists an outbound alike and the bundles of one
// destination come together.
#include "outbound/find_entry.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/paths.h"
#include "host/system.h"
#include "outbound/listing.h"
#include "outbound/names.h"
#include "text/dos_time.h"

struct DirectorySearch {
  FileSystem* fs = nullptr;
  OpenFile directory;  // its entries are looked at through it
  PString path;        // the directory part, ends in '/' or is empty
  PString mask;
  // The stored names that match, in name order, one after another in one
  // block (a large outbound holds hundreds of thousands, kept while the
  // walk goes on), and where each ends.
  std::string pool;
  std::vector<uint32_t> ends;
  size_t next = 0;
  HostError failure = HostOk;  // the read that ended the listing early
  ~DirectorySearch() {
    if (directory.IsOpen()) fs->Close(directory);
  }
};

namespace {

// The DOS time of 1980-01-01 00:00, which every time before 1980 packs to.
constexpr uint32_t UnknownEntryTime = 0x00210000;

bool EndSearch(DirEntry& entry, bool& searching) {
  entry.search.reset();
  searching = false;
  return false;
}

}  // namespace

void DescribeEntry(const FileFacts& facts, const PString& shown, const PString& stored, DirEntry& entry,
                   bool withTime) {
  entry.attributes =
      static_cast<uint8_t>((facts.IsDirectory() ? AttrDirectory : 0) | (facts.readOnly ? AttrReadOnly : 0));
  if (withTime) entry.time = PackDosTime(facts.modifiedNanoseconds / 1000000000);
  // A directory has no size of its own in a directory entry.
  entry.size = facts.IsDirectory() ? 0 : facts.size;
  entry.regular = facts.IsRegular();
  entry.link = facts.kind == FileKind::Link;
  entry.permissions = facts.permissions;
  entry.owner = facts.owner;
  entry.group = facts.group;
  entry.name = shown;
  entry.storedName = stored;
}

bool FindNamedEntry(NameIndexes& indexes, const PString& path, DirEntry& entry) {
  entry.search.reset();
  if (PathTooLong(path)) return false;
  const PString directory = DirectoryPart(path);
  const PString name = path.substr(directory.size());
  if (name.empty()) return false;
  FileFacts facts;
  PString shown;
  // The name as given answers at once where a search would report it and
  // no other name of the directory could come before it; otherwise the
  // directory's name index gives the names that match, in listing order.
  // Where the index knows that none does, nothing is looked at.
  const bool listed = name[0] != '.' && SystemListsName(name, shown) && MatchFileName(name, shown);
  const NameForms forms = listed ? NamesOfForm(indexes, path) : NameForms::Unknown;
  if (forms == NameForms::None) return false;
  if (forms == NameForms::AtMostOne && indexes.fs.Stat(AsGiven, path, true, facts) == HostOk) {
    DescribeEntry(facts, shown, name, entry);
    return true;
  }
  for (const PString& stored : MatchingNames(indexes, path).names) {
    if (!SystemListsName(stored, shown)) continue;
    // An entry that went away, or a link that leads nowhere, is no entry.
    if (indexes.fs.Stat(AsGiven, JoinPath(directory, stored), true, facts) != HostOk) continue;
    DescribeEntry(facts, shown, stored, entry);
    return true;
  }
  return false;
}

bool FindEntryName(FileSystem& fs, const PString& pattern, DirEntry& entry, bool& searching, NameIndexes* indexes) {
  if (!searching) {
    entry.search.reset();
    entry.failure = HostOk;
    if (PathTooLong(pattern)) {
      entry.failure = HostPathNotFound;
      return EndSearch(entry, searching);
    }
    auto search = std::make_shared<DirectorySearch>();
    search->path = DirectoryPart(pattern);
    search->mask = pattern.substr(search->path.size());
    if (search->mask.empty()) return EndSearch(entry, searching);
    search->fs = &fs;
    std::vector<std::string> names;
    if (indexes == nullptr) {
      entry.failure = ListSearchNames(fs, search->path, search->directory, names);
    } else {
      entry.failure = fs.Open(AsGiven, OpenedDirectory(search->path), OpenMode::Directory, search->directory);
      if (entry.failure == HostOk) entry.failure = IndexedNames(*indexes, search->path, names);
    }
    if (!search->directory.IsOpen()) return EndSearch(entry, searching);
    search->failure = entry.failure;
    entry.failure = HostOk;
    // "*.*", the mask of the walks, takes every name that is not hidden.
    const bool everyName = search->mask == "*.*";
    size_t bytes = 0;
    for (const std::string& stored : names) bytes += stored.size();
    search->pool.reserve(std::min<size_t>(bytes, UINT32_MAX));
    search->ends.reserve(names.size());
    for (const std::string& stored : names) {
      if (!everyName) {
        PString shown;
        SystemShownName(stored, shown);
        if (!MatchFileName(search->mask, shown)) continue;
      }
      if (search->pool.size() + stored.size() > UINT32_MAX) break;
      search->pool += stored;
      search->ends.push_back(static_cast<uint32_t>(search->pool.size()));
    }
    search->pool.shrink_to_fit();
    search->ends.shrink_to_fit();
    entry.search = search;
  } else if (!entry.search) {
    return EndSearch(entry, searching);
  }

  DirectorySearch& search = *entry.search;
  if (search.next < search.ends.size()) {
    const size_t start = search.next == 0 ? 0 : search.ends[search.next - 1];
    PString& stored = entry.storedName;
    stored.assign(search.pool, start, search.ends[search.next++] - start);
    // Not looked at yet: the facts of no file, as DescribeEntry gives them
    // (no attributes, no size, the earliest time).
    entry.attributes = 0;
    entry.time = UnknownEntryTime;
    entry.size = 0;
    entry.regular = false;
    entry.permissions = 0;
    entry.owner = 0;
    entry.group = 0;
    if (!SystemListsName(stored, entry.name)) entry.name.clear();
    entry.looked = false;
    entry.lookFailure = HostOk;
    searching = true;
    return true;
  }
  entry.failure = search.failure;
  return EndSearch(entry, searching);
}

bool LookAtEntry(FileSystem& fs, DirEntry& entry) {
  if (entry.looked) return true;
  FileFacts facts;
  // An entry that went away, or a link that leads nowhere, is no entry;
  // one that cannot be looked at otherwise is reported as such.
  const HostError looked = fs.Stat(entry.search->directory, entry.storedName, true, facts);
  if (IsAbsence(looked)) return false;
  DescribeEntry(looked == HostOk ? facts : FileFacts{}, entry.name, entry.storedName, entry);
  entry.looked = true;
  entry.lookFailure = looked;
  return true;
}

OpenFile EntryDirectory(const DirEntry& entry) {
  return entry.search ? entry.search->directory : AsGiven;
}

bool FindEntry(FileSystem& fs, const PString& pattern, DirEntry& entry, bool& searching) {
  while (FindEntryName(fs, pattern, entry, searching)) {
    if (LookAtEntry(fs, entry)) return true;
  }
  return false;
}
