// A file system in memory, for the tests: a tree of directories, plain
// files, symbolic links and devices under "/", names case-sensitive and
// '/' between them, taken from "/" when they begin with it and from a
// current directory otherwise. It answers as the host's own does on a
// POSIX system to a process that is not root: the same errors for the
// same mistakes (a missing name, or a missing directory on the way,
// HostNotFound; a file on the way HostPathNotFound; writing a directory
// HostAccessDenied; a file whose owner may not write refuses writing), a
// path beyond the build's limit taken for a missing one, and links
// followed where the host follows them (none below a confined directory).
// It counts no hard links (every file has one name). It gives no change notices
// (Watch answers HostNotSupported).
//
// Each file has an identity of its own and is stamped with the clock (see
// SetTime) when it is made, written to or cut, and a directory when a name
// in it is made, removed or renamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/file_system.h"

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Building a tree. Each makes the directories on the way that are
  // missing; a name that is taken by something else, or a file on the way,
  // throws std::invalid_argument. AddFile gives an existing plain file the
  // new bytes and time (as a program rewriting it would).
  void AddFile(const std::string& path, const std::string& bytes = "");
  void AddFile(const std::string& path, const std::string& bytes, int64_t modifiedNanoseconds);
  void AddDirectory(const std::string& path);
  void AddLink(const std::string& path, const std::string& target);
  // A device that takes every write (FileText gives what it was given) and
  // reads as empty.
  void AddDevice(const std::string& path);
  // The permission bits of a name (links followed): 0444 makes a file that
  // may not be written.
  void SetFilePermissions(const std::string& path, uint32_t permissions);
  // The user and group that own a name (links followed); everything made
  // belongs to User, the user and group of the tests.
  static constexpr uint32_t User = 1000;
  void SetOwner(const std::string& path, uint32_t owner, uint32_t group);
  // The directory that relative names are taken from; "/" at first.
  void SetCurrentDirectory(const std::string& path);
  // The clock, in nanoseconds from 1970 on; 0 at first.
  void SetTime(int64_t nanoseconds);
  int64_t Time() const;

  // Reading it back.
  // Whether the name exists (a link counts as itself, wherever it leads).
  bool Exists(const std::string& path) const;
  // The bytes of a file (links followed), or what a device was given;
  // throws std::invalid_argument for anything else.
  std::string FileText(const std::string& path) const;
  // Every name of the tree as a whole path, each directory's names in
  // byte order and a directory's contents right after it: a directory
  // with '/' at its end, a link as "path -> target".
  std::vector<std::string> Paths() const;
  // What was written to the standard output.
  std::string StandardOutputText() const;
  // What is still open or held: files that the caller opened (standard
  // output and the flag not counted), the flag, the temporary file.
  size_t OpenFiles() const;
  bool HoldsFlag() const;
  bool HoldsTemporary() const;

  HostError ListDirectory(OpenFile directory, std::vector<std::string>& names) override;
  HostError Stat(OpenFile at, const std::string& name, bool follow, FileFacts& facts) override;
  HostError Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) override;
  HostError OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) override;
  HostError OpenStandardOutput(OpenFile& file) override;
  HostError StatOpen(OpenFile file, FileFacts& facts) override;
  HostError Read(OpenFile file, void* buffer, size_t size, size_t& got) override;
  HostError ReadAt(OpenFile file, int64_t offset, void* buffer, size_t size, size_t& got) override;
  HostError Write(OpenFile file, const void* buffer, size_t size) override;
  HostError Truncate(OpenFile file, int64_t size) override;
  HostError Close(OpenFile& file) override;
  HostError MakeDirectory(OpenFile at, const std::string& name) override;
  HostError Remove(OpenFile at, const std::string& name, bool directory) override;
  HostError Rename(OpenFile directory, const std::string& from, const std::string& to) override;
  HostError GiveOwner(OpenFile file, OpenFile model) override;
  HostError SetPermissions(OpenFile file, uint32_t permissions) override;
  HostError TakeFlag(OpenFile directory, const std::string& name, const std::string& content, OpenFile& flag) override;
  HostError DropFlag() override;
  HostError CreateTemporary(OpenFile directory, const std::string& prefix, OpenFile& file, std::string& name) override;
  HostError DropTemporary() override;
  void KeepTemporary() override;
  HostError CheckWritable(OpenFile directory, const std::string& name) override;
  HostError Confine(const std::string& directory) override;
  HostError Watch(const std::string& directory, int& watch) override;
  HostError ReadChanges(std::vector<DirectoryChange>& changes) override;
  void StopWatching() override;

 private:
  struct State;
  std::unique_ptr<State> state;
};
