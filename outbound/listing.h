// Listing a directory: the one way in which the searches, the snapshots
// and the name indexes read a directory's names.
#pragma once

#include <string>
#include <vector>

#include "host/file_system.h"
#include "text/text.h"

// The path by which a directory part is opened: "." for the current one.
PString OpenedDirectory(const PString& directory);
// Every name of the directory (a directory part: a path that ends in the
// separator, or empty for the current one), as stored, in no set order.
// On a failure part-way, the names read before it and the failure.
HostError ListNames(FileSystem& fs, const PString& directory, std::vector<std::string>& names);
// The names that a directory search reports, in its name order: hidden
// names (a leading '.') and, in the DOS build, names without an 8.3 form
// left out. The directory stays open (handle) for its entries to be
// looked at; the caller closes it. On a failure to list it part-way, the
// names read before it and the failure; on a failure to open it, nothing
// is open.
HostError ListSearchNames(FileSystem& fs, const PString& directory, OpenFile& handle, std::vector<std::string>& names);
