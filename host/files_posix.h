// The POSIX host's file routines, on descriptors: files, directories, the
// facts of a directory entry and change notices of directories. They carry
// out the file system of file_system_posix.cc and the process's held files;
// nothing outside host/ uses them. Every routine answers HostOk (0) or why
// it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/errors.h"

struct HostFileInfo {
  bool isDirectory = false;
  bool isRegular = false;    // a plain file: no directory, link, device, pipe or socket
  bool isLink = false;       // a symbolic link (only where links are not followed)
  bool readOnly = false;     // the owner may not write
  uint32_t permissions = 0;  // the permission bits of the mode (07777)
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t links = 1;               // the names that the file has (hard links)
  int64_t modifiedNanoseconds = 0;  // the last modification, from 1970 on
};

// The opens of existing files never wait, for a FIFO or a device say, and
// leave the descriptor so: its reads and writes do not wait either until
// HostWaitOnTransfers. A plain file's never wait for another process, so
// a caller that has looked at what it opened need not call it for one.
HostError HostOpenRead(const std::string& path, int& fd);
// The same for a file that must be no symbolic link: a link in its place
// is refused (HostPathNotFound). It is for a file that is read only once
// it is known to be a plain file.
HostError HostOpenReadNoFollow(const std::string& path, int& fd);
// Opens an existing file for writing, a FIFO or a device say, without
// waiting for a reader: a FIFO that none reads fails at once. Its writes
// do not wait either until HostWaitOnTransfers.
HostError HostOpenWrite(const std::string& path, int& fd);
// Creates a file for writing: emptied when it exists, or refused when
// exclusive is set and it exists.
HostError HostCreate(const std::string& path, bool exclusive, int& fd);

// A directory that files are made in, held open: every name made, opened
// or removed in it is taken relative to it, and it is reached without
// following a symbolic link, so that nothing is written elsewhere through
// a link in its place, or put there meanwhile.
//
// Opens base as given, then each name of relative ('/' between them)
// inside the one before; a symbolic link among those names is refused
// (HostPathNotFound). Close it with HostClose.
HostError HostOpenDirectoryBelow(const std::string& base, const std::string& relative, int& directory);
// Opens the directory that relative ('/' between its names) leads to from
// the open directory, for looking and making names in it, without
// following a symbolic link and without leaving it: a link on the way, or
// a name that leads out ("..") is refused (HostPathNotFound). An empty
// relative opens the directory itself again.
HostError HostOpenDirectoryBeneath(int directory, const std::string& relative, int& opened);
// Opens an existing name of the open directory as HostOpenRead,
// HostOpenReadNoFollow and HostOpenWrite open a path (for writing, a
// symbolic link there is refused), or a directory there for the operations
// below it, links followed or (DirectoryNoFollow) refused.
enum class HostOpenKind : uint8_t { Read, ReadNoFollow, Write, Directory, DirectoryNoFollow };
HostError HostOpenIn(int directory, const std::string& name, HostOpenKind kind, int& fd);
// Creates a file in the directory for writing: emptied when it exists, or
// refused when exclusive is set and it exists.
HostError HostCreateIn(int directory, const std::string& name, bool exclusive, int& fd);
// An existing file of the directory, for reading its end and appending to
// it. A symbolic link there is refused (HostPathNotFound), so that an
// append never reaches a file elsewhere that the link names. Opened as
// HostOpenRead opens.
HostError HostOpenAppendIn(int directory, const std::string& name, int& fd);
// Creates a directory in the directory; HostExists when the name is taken.
HostError HostMakeDirectoryIn(int directory, const std::string& name);
// Removes a file, or an empty directory, of the directory.
HostError HostRemoveFileIn(int directory, const std::string& name);
HostError HostRemoveDirectoryIn(int directory, const std::string& name);
// Run as root, gives a file or directory just made the owner and group of
// the open directory model, so that a mailer that runs as that directory's
// owner can read, append to and remove what root made there. Does nothing
// for any other user, who cannot give files away.
HostError HostGiveOwnerOf(int fd, int model);
// Makes the reads and writes of a descriptor that an open above left not
// waiting wait as usual.
HostError HostWaitOnTransfers(int fd);
HostError HostRead(int fd, void* buffer, size_t size, size_t& got);
HostError HostReadAt(int fd, void* buffer, size_t size, int64_t offset, size_t& got);
// Writes the whole block or fails; a short write fails with ENOSPC.
HostError HostWrite(int fd, const void* buffer, size_t size);
HostError HostTruncate(int fd, int64_t size);
// Removes a file's name; a symbolic link is removed, not what it names.
HostError HostRemoveFile(const std::string& path);
HostError HostClose(int fd);
HostError HostStatOpen(int fd, HostFileInfo& info);
HostError HostStatPath(const std::string& path, HostFileInfo& info);      // follows links
HostError HostStatNoFollow(const std::string& path, HostFileInfo& info);  // a link is looked at itself
// The facts of a name of the open directory; follow says whether a
// symbolic link is followed.
HostError HostStatIn(int directory, const std::string& name, bool follow, HostFileInfo& info);

// Files that replace another one whole: the temporary file is written
// beside the name, in the same open directory, and renamed onto it when it
// is complete.
//
// Whether this process may write to the existing name of the directory (a
// symbolic link is looked at itself).
HostError HostCheckWritableIn(int directory, const std::string& name);
// Creates a new file in the directory, of a unique name that begins with
// prefix and goes on with six letters or digits, open for writing, and
// answers its name. Only its owner may read it, unless it is made with the
// permissions that a new file gets (shared).
HostError HostCreateTemporaryIn(int directory, const std::string& prefix, int& fd, std::string& name,
                                bool shared = false);
// Holds the temporary file of the name in the open directory, as
// HostHoldTemporary of process.h holds one by its path, so that any way
// out removes it from that directory.
void HostHoldTemporaryIn(int directory, const std::string& name);
// Sets the permission bits of an open file.
HostError HostSetPermissions(int fd, uint32_t permissions);
// Renames from onto to in the directory, replacing whatever has that name
// (a symbolic link itself, never what it leads to) in one step.
HostError HostRenameIn(int directory, const std::string& from, const std::string& to);

// Every name of the open directory as stored, "." and ".." left out, in
// the order that the system keeps them; on a failure part-way, the names
// read before it and the failure.
HostError HostListDirectory(int directory, std::vector<std::string>& names);

// Change notices of directories, where the host gives them: names added to
// or removed from a watched directory, and files in it written to, in the
// order in which they happened.
// A run keeps its watches in one queue and closes it when it ends.
struct HostNoticeQueue {
  int handle = -1;
};
struct HostDirectoryChange {
  int watch = -1;              // the watched directory; -1 for all of them
  bool added = false;          // name was created or moved in
  bool removed = false;        // name was deleted or moved out
  bool written = false;        // the file of the name was written to or cut
  bool directoryGone = false;  // the directory itself was removed or moved
  std::string name;
};
// Starts the notices of a directory (symbolic links followed). 0 and the
// watch, or the failure: HostNotSupported where the host gives no notices
// for it, as on file systems that other machines change too (their notices
// would tell only of this machine's changes).
HostError HostWatchDirectory(HostNoticeQueue& queue, const std::string& path, int& watch);
// Ends one watch.
void HostUnwatchDirectory(HostNoticeQueue& queue, int watch);
// Every notice that arrived since the last call; 0 or the failure
// (HostNoticesLost: the host dropped notices, so nothing is known of the
// changes).
HostError HostReadDirectoryChanges(HostNoticeQueue& queue, std::vector<HostDirectoryChange>& changes);
void HostCloseNotices(HostNoticeQueue& queue);
