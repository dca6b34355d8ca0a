/*
 * Reads a directory's names into the caller's vector, cleared first so that a failed open leaves
 * it empty; one function closes the directory again, the other filters and sorts the names and
 * leaves it open.
 */
#include "outbound/listing.h"

#include <algorithm>

#include "host/system.h"
#include "outbound/names.h"

PString OpenedDirectory(const PString& directory) {
  return directory.empty() ? PString(".") : directory;
}

HostError ListNames(FileSystem& fs, const PString& directory, std::vector<std::string>& names) {
  names.clear();
  OpenFile handle;
  if (HostError error = fs.Open(AsGiven, OpenedDirectory(directory), OpenMode::Directory, handle)) return error;
  const HostError error = fs.ListDirectory(handle, names);
  // Only read from: a failed close loses nothing.
  fs.Close(handle);
  return error;
}

HostError ListSearchNames(FileSystem& fs, const PString& directory, OpenFile& handle, std::vector<std::string>& names) {
  names.clear();
  if (HostError error = fs.Open(AsGiven, OpenedDirectory(directory), OpenMode::Directory, handle)) return error;
  const HostError error = fs.ListDirectory(handle, names);
  // Done even when the listing failed part-way, so the names returned with an error are filtered
  // and sorted like a whole list.
  std::erase_if(names, [](const std::string& stored) {
    return stored.empty() || stored[0] == '.' || !SystemListsStoredName(stored);
  });
  SortInNameOrder(names);
  names.shrink_to_fit();
  return error;
}
