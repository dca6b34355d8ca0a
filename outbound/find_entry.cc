// The directory search on the host: the directory part of the pattern is
// used as given, its name part is matched by the file-name test without
// regard to letter case. Names that start with '.' are hidden.
#include "outbound/find_entry.h"

#include "app/build.h"
#include "host/files.h"
#include "outbound/names.h"

struct DirectorySearch {
  HostDirectory* directory = nullptr;
  PString path;  // the directory part, ends in '/' or is empty
  PString mask;
  ~DirectorySearch() { HostCloseDirectory(directory); }
};

PString DirectoryPart(const PString& path) {
  size_t slash = path.rfind('/');
  return slash == PString::npos ? PString() : path.substr(0, slash + 1);
}

namespace {

bool EndSearch(DirEntry& entry, bool& searching) {
  entry.search.reset();
  searching = false;
  return false;
}

}  // namespace

bool FindEntry(const PString& pattern, DirEntry& entry, bool& searching) {
  if (!searching) {
    entry.search.reset();
    if (PathLimit != 0 && pattern.size() > PathLimit) return EndSearch(entry, searching);
    auto search = std::make_shared<DirectorySearch>();
    search->path = DirectoryPart(pattern);
    search->mask = pattern.substr(search->path.size());
    if (search->mask.empty()) return EndSearch(entry, searching);
    if (HostOpenDirectory(search->path.empty() ? PString(".") : search->path, search->directory) != 0) {
      return EndSearch(entry, searching);
    }
    entry.search = search;
  } else if (!entry.search) {
    return EndSearch(entry, searching);
  }

  DirectorySearch& search = *entry.search;
  for (;;) {
    PString stored;
    bool more = false;
    if (HostReadDirectory(search.directory, stored, more) != 0 || !more) return EndSearch(entry, searching);
    if (stored.empty() || stored[0] == '.') continue;
    PString shown;
    if (!BuildListsName(stored, shown)) continue;
    if (!MatchFileName(search.mask, shown)) continue;
    HostFileInfo info;
    // An entry that went away, or a link that leads nowhere, is no entry.
    if (HostStatEntry(search.directory, stored, info) != 0) continue;
    entry.attributes = static_cast<uint8_t>((info.isDirectory ? AttrDirectory : 0) | (info.readOnly ? AttrReadOnly : 0));
    entry.time = info.packedTime;
    // A directory has no size of its own in a directory entry.
    entry.size = info.isDirectory ? 0 : info.size;
    entry.name = shown;
    entry.storedName = stored;
    searching = true;
    return true;
  }
}
