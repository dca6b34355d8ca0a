// The file system on a POSIX host: each operation one or a few of the
// host's file routines (files_posix.h, process.h).
#include "host/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "host/files_posix.h"
#include "host/process.h"

namespace {

// An open file's token is its descriptor. A descriptor that the file
// system does not own (standard output, the held flag's) carries this mark
// besides, so that Close leaves it open.
constexpr int64_t NotOwned = int64_t{1} << 32;

int Descriptor(OpenFile file) {
  return file.IsOpen() ? static_cast<int>(file.token & 0xFFFFFFFF) : -1;
}

// The directory that a name is taken in: the open one, or the current one.
int DirectoryOf(OpenFile at) {
  return at.IsOpen() ? Descriptor(at) : AT_FDCWD;
}

FileFacts Facts(const HostFileInfo& info) {
  FileFacts facts;
  facts.kind = info.isDirectory ? FileKind::Directory
               : info.isRegular ? FileKind::Regular
               : info.isLink    ? FileKind::Link
                                : FileKind::Other;
  facts.readOnly = info.readOnly;
  facts.permissions = info.permissions;
  facts.owner = info.owner;
  facts.group = info.group;
  facts.size = info.size;
  facts.modifiedNanoseconds = info.modifiedNanoseconds;
  facts.identity = FileIdentity{info.device, info.inode};
  return facts;
}

class PosixFileSystem final : public FileSystem {
 public:
  HostError ListDirectory(OpenFile directory, std::vector<std::string>& names) override {
    return HostListDirectory(Descriptor(directory), names);
  }

  HostError Stat(OpenFile at, const std::string& name, bool follow, FileFacts& facts) override {
    HostFileInfo info;
    HostError error = at.IsOpen() ? HostStatIn(Descriptor(at), name, follow, info)
                      : follow    ? HostStatPath(name, info)
                                  : HostStatNoFollow(name, info);
    if (error == HostOk) facts = Facts(info);
    return error;
  }

  HostError Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) override {
    int fd = -1;
    HostError error = at.IsOpen() ? OpenIn(Descriptor(at), name, mode, fd) : OpenPath(name, mode, fd);
    file = error == HostOk ? OpenFile{fd} : OpenFile{};
    if (error == HostOk)
      NoteUnsettled(fd, mode == OpenMode::Read || mode == OpenMode::Write || mode == OpenMode::Append);
    return error;
  }

  HostError OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) override {
    int fd = -1;
    HostError error = HostOpenDirectoryBelow(base, relative, fd);
    directory = error == HostOk ? OpenFile{fd} : OpenFile{};
    return error;
  }

  HostError OpenStandardOutput(OpenFile& file) override {
    file = OpenFile{STDOUT_FILENO | NotOwned};
    return HostOk;
  }

  HostError StatOpen(OpenFile file, FileFacts& facts) override {
    HostFileInfo info;
    const int fd = Descriptor(file);
    HostError error = HostStatOpen(fd, info);
    if (error != HostOk) return error;
    facts = Facts(info);
    // A plain file's reads and writes never wait for another process, so
    // the open's not waiting changes nothing for it and stays.
    if (info.isRegular) {
      NoteUnsettled(fd, false);
    } else if (HostError settled = Settle(fd)) {
      return settled;
    }
    return HostOk;
  }

  HostError Read(OpenFile file, void* buffer, size_t size, size_t& got) override {
    got = 0;
    if (HostError settled = Settle(Descriptor(file))) return settled;
    return HostRead(Descriptor(file), buffer, size, got);
  }

  HostError ReadAt(OpenFile file, int64_t offset, void* buffer, size_t size, size_t& got) override {
    got = 0;
    if (HostError settled = Settle(Descriptor(file))) return settled;
    return HostReadAt(Descriptor(file), buffer, size, offset, got);
  }

  HostError Write(OpenFile file, const void* buffer, size_t size) override {
    if (HostError settled = Settle(Descriptor(file))) return settled;
    return HostWrite(Descriptor(file), buffer, size);
  }

  HostError Truncate(OpenFile file, int64_t size) override { return HostTruncate(Descriptor(file), size); }

  HostError Close(OpenFile& file) override {
    const OpenFile closing = file;
    file = OpenFile{};
    if (!closing.IsOpen()) return HostBadHandle;
    if ((closing.token & NotOwned) != 0) return HostOk;
    NoteUnsettled(Descriptor(closing), false);
    return HostClose(Descriptor(closing));
  }

  HostError MakeDirectory(OpenFile at, const std::string& name) override {
    return HostMakeDirectoryIn(DirectoryOf(at), name);
  }

  HostError Remove(OpenFile at, const std::string& name, bool directory) override {
    if (directory) return HostRemoveDirectoryIn(DirectoryOf(at), name);
    return at.IsOpen() ? HostRemoveFileIn(Descriptor(at), name) : HostRemoveFile(name);
  }

  HostError Rename(const std::string& from, const std::string& to) override { return HostRename(from, to); }

  HostError GiveOwner(OpenFile file, OpenFile model) override {
    return HostGiveOwnerOf(Descriptor(file), Descriptor(model));
  }

  HostError SetPermissions(OpenFile file, uint32_t permissions) override {
    return HostSetPermissions(Descriptor(file), permissions);
  }

  HostError TakeFlag(OpenFile directory, const std::string& name, OpenFile& flag) override {
    int fd = -1;
    HostError error = HostTakeFlag(Descriptor(directory), name, fd);
    // The host holds the flag's descriptor and closes it with the flag.
    flag = error == HostOk ? OpenFile{fd | NotOwned} : OpenFile{};
    return error;
  }

  HostError DropFlag() override { return HostDropFlag(); }

  HostError CreateTemporary(const std::string& prefix, OpenFile& file, std::string& path) override {
    int fd = -1;
    HostError error = HostCreateTemporary(prefix, fd, path);
    file = error == HostOk ? OpenFile{fd} : OpenFile{};
    if (error == HostOk) HostHoldTemporary(path);
    return error;
  }

  HostError DropTemporary() override { return HostDropTemporary(); }

  void KeepTemporary() override { HostReleaseTemporary(); }

  HostError FollowLinks(const std::string& path, std::string& target, bool& exists, FileFacts& facts) override {
    HostFileInfo info;
    HostError error = HostFollowLinks(path, target, exists, info);
    facts = exists ? Facts(info) : FileFacts{};
    return error;
  }

  HostError CheckWritable(const std::string& path) override { return HostCheckWritable(path); }

  HostError Watch(const std::string& directory, int& watch) override {
    return HostWatchDirectory(notices, directory, watch);
  }

  HostError ReadChanges(std::vector<DirectoryChange>& changes) override {
    std::vector<HostDirectoryChange> read;
    HostError error = HostReadDirectoryChanges(notices, read);
    changes.clear();
    changes.reserve(read.size());
    for (HostDirectoryChange& change : read) {
      changes.push_back(DirectoryChange{change.watch, change.added, change.removed, change.written,
                                        change.directoryGone, std::move(change.name)});
    }
    return error;
  }

  void StopWatching() override { HostCloseNotices(notices); }

 private:
  static HostError OpenPath(const std::string& path, OpenMode mode, int& fd) {
    switch (mode) {
      case OpenMode::Read:
        return HostOpenRead(path, fd);
      case OpenMode::ReadNoFollow:
        return HostOpenReadNoFollow(path, fd);
      case OpenMode::Write:
        return HostOpenWrite(path, fd);
      case OpenMode::Append:
        return HostOpenAppendIn(AT_FDCWD, path, fd);
      case OpenMode::Create:
        return HostCreate(path, false, fd);
      case OpenMode::CreateNew:
        return HostCreate(path, true, fd);
      case OpenMode::Directory:
        return HostOpenDirectoryBelow(path, "", fd);
    }
    return HostFailed;
  }

  static HostError OpenIn(int directory, const std::string& name, OpenMode mode, int& fd) {
    switch (mode) {
      case OpenMode::Read:
        return HostOpenIn(directory, name, HostOpenKind::Read, fd);
      case OpenMode::ReadNoFollow:
        return HostOpenIn(directory, name, HostOpenKind::ReadNoFollow, fd);
      case OpenMode::Write:
        return HostOpenIn(directory, name, HostOpenKind::Write, fd);
      case OpenMode::Append:
        return HostOpenAppendIn(directory, name, fd);
      case OpenMode::Create:
        return HostCreateIn(directory, name, false, fd);
      case OpenMode::CreateNew:
        return HostCreateIn(directory, name, true, fd);
      case OpenMode::Directory:
        return HostOpenIn(directory, name, HostOpenKind::Directory, fd);
    }
    return HostFailed;
  }

  // An existing file opens without waiting, so that a FIFO or a device
  // never holds up the open; its reads and writes are made to wait as
  // usual before the first of them, unless a look at it (StatOpen) found a
  // plain file, for which not waiting changes nothing. Every reader looks
  // at what it opened before it reads, so a plain file costs no system
  // call for this. By descriptor: whether that is still to be done.
  void NoteUnsettled(int fd, bool pending) {
    if (fd < 0) return;
    const size_t at = static_cast<size_t>(fd);
    if (at >= unsettled.size()) {
      if (!pending) return;
      unsettled.resize(at + 1, false);
    }
    unsettled[at] = pending;
  }

  HostError Settle(int fd) {
    const size_t at = static_cast<size_t>(fd);
    if (fd < 0 || at >= unsettled.size() || !unsettled[at]) return HostOk;
    if (HostError error = HostWaitOnTransfers(fd)) return error;
    unsettled[at] = false;
    return HostOk;
  }

  // One queue for every watch of the run.
  HostNoticeQueue notices;
  std::vector<bool> unsettled;
};

}  // namespace

FileSystem& HostNativeFileSystem() {
  // Never destroyed: whatever runs at exit may still use it.
  static PosixFileSystem& system = *new PosixFileSystem;
  return system;
}
