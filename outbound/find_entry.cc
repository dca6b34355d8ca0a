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

#include "host/files.h"
#include "host/paths.h"
#include "host/system.h"
#include "outbound/names.h"

struct DirectorySearch {
  HostDirectory* directory = nullptr;
  PString path;  // the directory part, ends in '/' or is empty
  PString mask;
  // The stored names that match, one after another in one block (a large
  // outbound holds hundreds of thousands), and where each starts, in name
  // order; each name ends where the next one starts.
  std::string pool;
  std::vector<uint32_t> starts;
  std::vector<uint32_t> order;  // indexes of starts, in name order
  size_t next = 0;
  HostError failure = HostOk;  // the read that ended the listing early
  ~DirectorySearch() { HostCloseDirectory(directory); }
};

namespace {

bool EndSearch(DirEntry& entry, bool& searching) {
  entry.search.reset();
  searching = false;
  return false;
}

}  // namespace

void DescribeEntry(const HostFileInfo& info, const PString& shown, const PString& stored, DirEntry& entry) {
  entry.attributes = static_cast<uint8_t>((info.isDirectory ? AttrDirectory : 0) | (info.readOnly ? AttrReadOnly : 0));
  entry.time = info.packedTime;
  // A directory has no size of its own in a directory entry.
  entry.size = info.isDirectory ? 0 : info.size;
  entry.regular = info.isRegular;
  entry.name = shown;
  entry.storedName = stored;
}

namespace {

std::string_view StoredName(const DirectorySearch& search, uint32_t k) {
  return std::string_view(search.pool).substr(search.starts[k], search.starts[k + 1] - search.starts[k]);
}

// Reads the names of the search's directory that its mask matches and puts
// them in name order. A failed read ends the listing: the search reports
// what was read before it, and then the failure.
void ListMatchingNames(DirectorySearch& search) {
  for (;;) {
    PString stored;
    bool more = false;
    if ((search.failure = HostReadDirectory(search.directory, stored, more)) != HostOk || !more) break;
    if (stored.empty() || stored[0] == '.') continue;
    PString shown;
    if (!SystemListsName(stored, shown)) continue;
    // "*.*", the mask of the walks, takes every name that is not hidden.
    if (search.mask != "*.*" && !MatchFileName(search.mask, shown)) continue;
    if (search.pool.size() + stored.size() > UINT32_MAX) break;
    search.starts.push_back(static_cast<uint32_t>(search.pool.size()));
    search.pool += stored;
  }
  search.starts.push_back(static_cast<uint32_t>(search.pool.size()));
  search.order.resize(search.starts.size() - 1);
  for (uint32_t k = 0; k < search.order.size(); ++k) search.order[k] = k;
  std::sort(search.order.begin(), search.order.end(),
            [&search](uint32_t a, uint32_t b) { return NameOrderLess(StoredName(search, a), StoredName(search, b)); });
}

}  // namespace

bool FindNamedEntry(NameIndexes& indexes, const PString& path, DirEntry& entry) {
  entry.search.reset();
  if (PathTooLong(path)) return false;
  const PString directory = DirectoryPart(path);
  const PString name = path.substr(directory.size());
  if (name.empty()) return false;
  HostFileInfo info;
  PString shown;
  // The name as given answers at once where a search would report it and
  // no other name of the directory could come before it; otherwise the
  // directory's name index gives the names that match, in listing order.
  if (name[0] != '.' && SystemListsName(name, shown) && MatchFileName(name, shown) && NameIsSingle(indexes, path) &&
      HostStatPath(path, info) == 0) {
    DescribeEntry(info, shown, name, entry);
    return true;
  }
  for (const PString& stored : MatchingNames(indexes, path).names) {
    if (!SystemListsName(stored, shown)) continue;
    // An entry that went away, or a link that leads nowhere, is no entry.
    if (HostStatPath(JoinPath(directory, stored), info) != HostOk) continue;
    DescribeEntry(info, shown, stored, entry);
    return true;
  }
  return false;
}

bool FindEntry(const PString& pattern, DirEntry& entry, bool& searching) {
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
    entry.failure = HostOpenDirectory(search->path.empty() ? PString(".") : search->path, search->directory);
    if (entry.failure != HostOk) return EndSearch(entry, searching);
    ListMatchingNames(*search);
    entry.search = search;
  } else if (!entry.search) {
    return EndSearch(entry, searching);
  }

  DirectorySearch& search = *entry.search;
  while (search.next < search.order.size()) {
    const PString stored(StoredName(search, search.order[search.next++]));
    PString shown;
    SystemListsName(stored, shown);
    HostFileInfo info;
    // An entry that went away, or a link that leads nowhere, is no entry;
    // one that cannot be looked at otherwise is reported as such.
    const HostError looked = HostStatEntry(search.directory, stored, info);
    if (looked == HostNotFound || looked == HostPathNotFound) continue;
    DescribeEntry(looked == HostOk ? info : HostFileInfo{}, shown, stored, entry);
    entry.lookFailure = looked;
    searching = true;
    return true;
  }
  entry.failure = search.failure;
  return EndSearch(entry, searching);
}
