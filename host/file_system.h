// The file system as the commands see it: every file, directory and change
// notice that LOST and VIEW touch goes through one FileSystem. The host's
// own (file_system_posix.cc) works on the disk; an in-memory one
// (file_system_memory.h) lets tests build an outbound without a disk; a
// third wraps either and fails the N-th operation (file_system_fault.h).
//
// Every operation answers HostOk or why it failed. Names are paths as the
// commands build them, or, below an open directory, names inside it.
// Nothing of the host's own shape crosses: an open file is an opaque
// handle, and a file's identity an opaque value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/errors.h"

// What tells two files apart: equal for two names of one file, different
// for two files that exist at the same time.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class FileKind : uint8_t {
  Regular,  // a plain file
  Directory,
  Link,   // a symbolic link, where links are not followed
  Other,  // a device, FIFO or socket
};

struct FileFacts {
  FileKind kind = FileKind::Other;
  bool readOnly = false;     // the owner may not write
  uint32_t permissions = 0;  // the permission bits (07777)
  // The user and the group that own it, where the host has them; 0 where
  // it has not.
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t size = 0;
  int64_t modifiedNanoseconds = 0;  // the last modification, from 1970 on (UTC)
  uint32_t links = 1;               // the names of the file (hard links), where the host counts them
  FileIdentity identity;

  bool IsRegular() const { return kind == FileKind::Regular; }
  bool IsDirectory() const { return kind == FileKind::Directory; }
};

// An open file or directory. Only the FileSystem that opened it knows
// what it holds; a closed or never opened one is not IsOpen().
struct OpenFile {
  int64_t token = -1;
  bool IsOpen() const { return token >= 0; }
};

enum class OpenMode : uint8_t {
  Read,  // an existing file, for reading
  // The same, but a symbolic link in its place is refused (HostPathNotFound);
  // for a file read only once it is known to be a plain file: reads of
  // anything else might not wait for data.
  ReadNoFollow,
  Write,      // an existing file (a device, a FIFO), for writing; a plain file is emptied
  Append,     // an existing file, for reading and appending; a link is refused
  Create,     // a file for writing, made or emptied; below an open directory a link is refused
  CreateNew,  // the same, refused (HostExists) when the name is taken, by a link too
  Directory,  // a directory, for the operations below it
};

// A change to a watched directory: names added to or removed from it, a
// file of it written to, or the directory itself gone.
struct DirectoryChange {
  int watch = -1;  // the watched directory; -1 for all of them
  bool added = false;
  bool removed = false;
  bool written = false;
  bool directoryGone = false;
  std::string name;
};

// The directory an operation's name is taken in: the current one (or the
// name is a whole path) unless an open directory is given.
inline constexpr OpenFile AsGiven{};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The names of an open directory as stored, "." and ".." left out, in
  // the order that the file system keeps them: whoever needs an order puts
  // them in it. A directory that cannot be read whole answers the names
  // read before the failure, and the failure.
  virtual HostError ListDirectory(OpenFile directory, std::vector<std::string>& names) = 0;
  // The facts of a name; follow says whether a symbolic link is followed.
  virtual HostError Stat(OpenFile at, const std::string& name, bool follow, FileFacts& facts) = 0;
  // Opening never waits: a FIFO that none reads fails at once, a device
  // opens as it is. Reads and writes of what was opened may wait.
  virtual HostError Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) = 0;
  // A directory below base, each name of relative ('/' between them) taken
  // inside the one before and none of them a symbolic link (refused with
  // HostPathNotFound), so that nothing is reached through a link put in
  // the place of one of them.
  virtual HostError OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) = 0;
  // The standard output, for writing; Close leaves it open.
  virtual HostError OpenStandardOutput(OpenFile& file) = 0;
  virtual HostError StatOpen(OpenFile file, FileFacts& facts) = 0;
  // Reads from where the last read ended.
  virtual HostError Read(OpenFile file, void* buffer, size_t size, size_t& got) = 0;
  virtual HostError ReadAt(OpenFile file, int64_t offset, void* buffer, size_t size, size_t& got) = 0;
  // Writes the whole block or fails; a short write fails with HostNoSpace.
  virtual HostError Write(OpenFile file, const void* buffer, size_t size) = 0;
  virtual HostError Truncate(OpenFile file, int64_t size) = 0;
  // Closes the file, also when the close fails; file is then not open.
  virtual HostError Close(OpenFile& file) = 0;
  // HostExists when the name is taken.
  virtual HostError MakeDirectory(OpenFile at, const std::string& name) = 0;
  // Removes a file's name (a link, not what it names), or an empty directory.
  virtual HostError Remove(OpenFile at, const std::string& name, bool directory) = 0;
  // Renames from onto to in the open directory, replacing whatever has
  // that name (a symbolic link itself, never where it leads) in one step.
  virtual HostError Rename(OpenFile directory, const std::string& from, const std::string& to) = 0;
  // Run as root, gives what was just made the owner and group of the open
  // directory model, so that a mailer running as that directory's owner
  // can use it; does nothing for any other user.
  virtual HostError GiveOwner(OpenFile file, OpenFile model) = 0;
  // Sets the permission bits of an open file.
  virtual HostError SetPermissions(OpenFile file, uint32_t permissions) = 0;

  // Files that the run must not leave behind on any way out, a signal
  // included. A flag is created exclusively in an open directory, never
  // through a symbolic link (HostExists when the name is taken, by a link
  // too), and holds content from the moment that it is there under its
  // name: no program finds it empty. Any other failure, the write of the
  // content included, leaves nothing. It is removed from that directory,
  // where the name still leads to it; its handle stays open until
  // DropFlag (Close leaves it open). One flag at a time: HostExists while
  // one is held.
  // A temporary file is made in an open directory under a unique name that
  // begins with prefix, and is removed from there unless it was renamed
  // onto its name (Kept); its handle is the caller's to close.
  virtual HostError TakeFlag(OpenFile directory, const std::string& name, const std::string& content,
                             OpenFile& flag) = 0;
  virtual HostError DropFlag() = 0;
  virtual HostError CreateTemporary(OpenFile directory, const std::string& prefix, OpenFile& file,
                                    std::string& name) = 0;
  virtual HostError DropTemporary() = 0;
  virtual void KeepTemporary() = 0;

  // Whether this process may write to the existing name of the open
  // directory (a symbolic link is looked at itself).
  virtual HostError CheckWritable(OpenFile directory, const std::string& name) = 0;

  // From now on, everything below the directory (a whole path, as the
  // commands name it) is reached through a handle to it opened now, and
  // never through a symbolic link: a name below it that is a link is
  // looked at as itself, opened as none (HostPathNotFound), and no link on
  // the way is followed; nor is one below a directory opened there. The
  // directory itself is reached as its path leads, once. A directory that
  // cannot be opened answers its failure, and so does every name below it.
  virtual HostError Confine(const std::string& directory) = 0;

  // Change notices of a directory, where the file system gives them
  // (HostNotSupported otherwise), in the order that they happened.
  // HostNoticesLost: some were dropped, so nothing is known of the changes.
  virtual HostError Watch(const std::string& directory, int& watch) = 0;
  virtual HostError ReadChanges(std::vector<DirectoryChange>& changes) = 0;
  // Ends every watch.
  virtual void StopWatching() = 0;
};

// Closes the file that it holds when it goes out of scope, however that
// comes about, unless it was let go.
class ScopedFile {
 public:
  explicit ScopedFile(FileSystem& fs) : fs_(fs) {}
  ~ScopedFile() {
    if (file.IsOpen()) fs_.Close(file);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  // The file, now the caller's to close.
  OpenFile LetGo() {
    const OpenFile kept = file;
    file = OpenFile{};
    return kept;
  }

  OpenFile file;

 private:
  FileSystem& fs_;
};

// The host's own file system, on the disk (file_system_posix.cc): one for
// the process, as the flag and the temporary file that it holds are the
// process's.
FileSystem& HostNativeFileSystem();
// The file system of the host, for the programs: the native one
// (file_system_host.cc), or in the fault programs the native one wrapped in
// a FaultFileSystem (file_system_fault_env.cc).
FileSystem& HostFileSystem();
