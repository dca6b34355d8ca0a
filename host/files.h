// File-system services of the host: files, directories and the facts of a
// directory entry. Every routine answers 0 or the host's error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "text/text.h"

// The longest path that the build can name; 0 for no limit. A longer path
// fails as a missing one would. Each build defines it.
extern const size_t PathLimit;

struct HostFileInfo {
  bool isDirectory = false;
  bool readOnly = false;     // the owner may not write
  int64_t size = 0;
  uint32_t packedTime = 0;   // DOS date-time of the last modification
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modifiedNanoseconds = 0;  // the last modification, from 1970 on
};

int HostOpenRead(const PString& path, int& fd);
// An existing file, for reading its end and appending to it.
int HostOpenAppend(const PString& path, int& fd);
// Creates a file for writing: emptied when it exists, or refused when
// exclusive is set and it exists.
int HostCreate(const PString& path, bool exclusive, int& fd);
int HostRead(int fd, void* buffer, size_t size, size_t& got);
int HostReadAt(int fd, void* buffer, size_t size, int64_t offset, size_t& got);
// Writes the whole block or fails; a short write fails with ENOSPC.
int HostWrite(int fd, const void* buffer, size_t size);
int HostTruncate(int fd, int64_t size);
int HostClose(int fd);
int HostStatOpen(int fd, HostFileInfo& info);
int HostStatPath(const PString& path, HostFileInfo& info);  // follows links

struct HostDirectory;
int HostOpenDirectory(const PString& path, HostDirectory*& directory);
// The next name as stored, "." and ".." included; more is false at the end.
int HostReadDirectory(HostDirectory* directory, PString& name, bool& more);
// The facts of a name that the directory listed; follows links.
int HostStatEntry(HostDirectory* directory, const PString& name, HostFileInfo& info);
void HostCloseDirectory(HostDirectory* directory);

// Change notices of directories, where the host gives them: names added to
// or removed from a watched directory, in the order in which they happened.
struct HostDirectoryChange {
  int watch = -1;              // the watched directory; -1 for all of them
  bool added = false;          // name was created or moved in
  bool removed = false;        // name was deleted or moved out
  bool directoryGone = false;  // the directory itself was removed or moved
  PString name;
};
// Starts the notices of a directory (symbolic links followed). 0 and the
// watch, or the failure: the host gives no notices for it, as on file
// systems that other machines change too (their notices would tell only
// of this machine's changes).
int HostWatchDirectory(const PString& path, int& watch);
// Every notice that arrived since the last call; 0 or the failure
// (EOVERFLOW: the host dropped notices, so nothing is known of the changes).
int HostReadDirectoryChanges(std::vector<HostDirectoryChange>& changes);

// The packed DOS date-time of a local time: 1980-01-01 00:00:00 at the
// least, 2107-12-31 23:59:58 at the most, seconds halved.
uint32_t HostPackTime(time_t time);
