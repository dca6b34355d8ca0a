// File-system services of the host: files, directories, the facts of a
// directory entry and change notices of directories. Every routine answers
// HostOk (0) or why it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "host/errors.h"

struct HostFileInfo {
  bool isDirectory = false;
  bool isRegular = false;    // a plain file: no directory, FIFO, socket or device
  bool readOnly = false;     // the owner may not write
  int64_t size = 0;
  uint32_t packedTime = 0;   // DOS date-time of the last modification
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modifiedNanoseconds = 0;  // the last modification, from 1970 on
};

// The opens of existing files never wait, for a FIFO or a device say;
// reads and writes of what they open may.
HostError HostOpenRead(const std::string& path, int& fd);
// An existing file, for reading its end and appending to it. A symbolic
// link there is refused (HostPathNotFound), so that an append never
// reaches a file elsewhere that the link names.
HostError HostOpenAppend(const std::string& path, int& fd);
// Creates a file for writing: emptied when it exists, or refused when
// exclusive is set and it exists.
HostError HostCreate(const std::string& path, bool exclusive, int& fd);
HostError HostRead(int fd, void* buffer, size_t size, size_t& got);
HostError HostReadAt(int fd, void* buffer, size_t size, int64_t offset, size_t& got);
// Writes the whole block or fails; a short write fails with ENOSPC.
HostError HostWrite(int fd, const void* buffer, size_t size);
HostError HostTruncate(int fd, int64_t size);
// Removes a file's name; a symbolic link is removed, not what it names.
HostError HostRemoveFile(const std::string& path);
HostError HostClose(int fd);
HostError HostStatOpen(int fd, HostFileInfo& info);
HostError HostStatPath(const std::string& path, HostFileInfo& info);  // follows links

struct HostDirectory;
HostError HostOpenDirectory(const std::string& path, HostDirectory*& directory);
// The next name as stored, "." and ".." included; more is false at the end.
HostError HostReadDirectory(HostDirectory* directory, std::string& name, bool& more);
// The facts of a name that the directory listed; follows links.
HostError HostStatEntry(HostDirectory* directory, const std::string& name, HostFileInfo& info);
void HostCloseDirectory(HostDirectory* directory);

// Change notices of directories, where the host gives them: names added to
// or removed from a watched directory, in the order in which they happened.
// A run keeps its watches in one queue and closes it when it ends.
struct HostNoticeQueue {
  int handle = -1;
};
struct HostDirectoryChange {
  int watch = -1;              // the watched directory; -1 for all of them
  bool added = false;          // name was created or moved in
  bool removed = false;        // name was deleted or moved out
  bool directoryGone = false;  // the directory itself was removed or moved
  std::string name;
};
// Starts the notices of a directory (symbolic links followed). 0 and the
// watch, or the failure: HostNotSupported where the host gives no notices
// for it, as on file systems that other machines change too (their notices
// would tell only of this machine's changes).
HostError HostWatchDirectory(HostNoticeQueue& queue, const std::string& path, int& watch);
// Every notice that arrived since the last call; 0 or the failure
// (HostNoticesLost: the host dropped notices, so nothing is known of the
// changes).
HostError HostReadDirectoryChanges(HostNoticeQueue& queue, std::vector<HostDirectoryChange>& changes);
void HostCloseNotices(HostNoticeQueue& queue);

// The packed DOS date-time of a local time: 1980-01-01 00:00:00 at the
// least, 2107-12-31 23:59:58 at the most, seconds halved.
uint32_t HostPackTime(time_t time);
