// The file system on a POSIX host: each operation one or a few of the
// host's file routines (files_posix.h, process.h).
#include "host/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/files_posix.h"
#include "host/paths.h"
#include "host/process.h"

namespace {

// An open file's token is its descriptor. A descriptor that the file
// system does not own (standard output, the held flag's) carries this mark
// besides, so that Close leaves it open.
constexpr int64_t NotOwned = int64_t{1} << 32;

// The low 32 bits of a token are the descriptor, so the NotOwned mark at bit 32 drops out here:
// standard output's token, 2^32 + 1, gives 1. A file that is not open gives -1, which the system
// calls refuse as a bad descriptor.
int Descriptor(OpenFile file) {
  return file.IsOpen() ? static_cast<int>(file.token & 0xFFFFFFFF) : -1;
}

// The directory that a name is taken in: the open one, or the current one.
int DirectoryOf(OpenFile at) {
  // AT_FDCWD makes the host's "...In" routines resolve a relative name from the current directory;
  // an absolute path is unaffected by either choice.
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
  facts.links = info.links;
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
    HostError error;
    if (at.IsOpen()) {
      error = HostStatIn(Descriptor(at), name, follow && !IsConfined(Descriptor(at)), info);
    } else if (Beneath place{}; FindBeneath(name, place, true)) {
      if (place.error != HostOk) return place.error;
      error = place.name.empty() ? HostStatOpen(place.directory, info)
                                 : HostStatIn(place.directory, place.name, false, info);
    } else {
      error = follow ? HostStatPath(name, info) : HostStatNoFollow(name, info);
    }
    if (error == HostOk) facts = Facts(info);
    return error;
  }

  HostError Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) override {
    int fd = -1;
    HostError error;
    bool confined = false;
    if (at.IsOpen()) {
      confined = IsConfined(Descriptor(at));
      error = OpenIn(Descriptor(at), name, mode, confined, fd);
    } else if (Beneath place{}; FindBeneath(name, place)) {
      if (place.error != HostOk) return place.error;
      confined = true;
      error = place.name.empty()
                  ? (mode == OpenMode::Directory ? HostOpenDirectoryBeneath(place.directory, "", fd) : HostAccessDenied)
                  : OpenIn(place.directory, place.name, mode, true, fd);
    } else {
      error = OpenPath(name, mode, fd);
    }
    file = error == HostOk ? OpenFile{fd} : OpenFile{};
    if (error == HostOk) {
      NoteUnsettled(fd, mode == OpenMode::Read || mode == OpenMode::Write || mode == OpenMode::Append);
      NoteConfined(fd, confined && mode == OpenMode::Directory);
    }
    return error;
  }

  HostError OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) override {
    int fd = -1;
    HostError error;
    bool confined = false;
    if (Beneath place{}; FindBeneath(base, place)) {
      if (place.error != HostOk) return place.error;
      confined = true;
      error = PathTooLong(base + relative)
                  ? HostNotFound
                  : HostOpenDirectoryBeneath(place.directory,
                                             place.name.empty() ? relative : place.name + PathSeparator + relative, fd);
    } else {
      error = HostOpenDirectoryBelow(base, relative, fd);
    }
    directory = error == HostOk ? OpenFile{fd} : OpenFile{};
    if (error == HostOk) NoteConfined(fd, confined);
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
    NoteConfined(Descriptor(closing), false);
    return HostClose(Descriptor(closing));
  }

  HostError MakeDirectory(OpenFile at, const std::string& name) override {
    if (Beneath place{}; !at.IsOpen() && FindBeneath(name, place)) {
      if (place.error != HostOk) return place.error;
      const HostError error = place.name.empty() ? HostExists : HostMakeDirectoryIn(place.directory, place.name);
      return error;
    }
    return HostMakeDirectoryIn(DirectoryOf(at), name);
  }

  HostError Remove(OpenFile at, const std::string& name, bool directory) override {
    if (Beneath place{}; !at.IsOpen() && FindBeneath(name, place)) {
      if (place.error != HostOk) return place.error;
      const HostError error = place.name.empty() ? HostAccessDenied
                              : directory        ? HostRemoveDirectoryIn(place.directory, place.name)
                                                 : HostRemoveFileIn(place.directory, place.name);
      return error;
    }
    if (directory) return HostRemoveDirectoryIn(DirectoryOf(at), name);
    return at.IsOpen() ? HostRemoveFileIn(Descriptor(at), name) : HostRemoveFile(name);
  }

  HostError Rename(OpenFile directory, const std::string& from, const std::string& to) override {
    return HostRenameIn(DirectoryOf(directory), from, to);
  }

  HostError GiveOwner(OpenFile file, OpenFile model) override {
    // Only a process with root's effective id changes the owner; for others the host answers
    // HostOk and leaves the file as it is.
    return HostGiveOwnerOf(Descriptor(file), Descriptor(model));
  }

  HostError SetPermissions(OpenFile file, uint32_t permissions) override {
    return HostSetPermissions(Descriptor(file), permissions);
  }

  HostError TakeFlag(OpenFile directory, const std::string& name, const std::string& content, OpenFile& flag) override {
    int fd = -1;
    HostError error = HostTakeFlag(Descriptor(directory), name, content, fd);
    // The host holds the flag's descriptor and closes it with the flag.
    flag = error == HostOk ? OpenFile{fd | NotOwned} : OpenFile{};
    return error;
  }

  HostError DropFlag() override { return HostDropFlag(); }

  HostError CreateTemporary(OpenFile directory, const std::string& prefix, OpenFile& file, std::string& name) override {
    int fd = -1;
    HostError error = HostCreateTemporaryIn(DirectoryOf(directory), prefix, fd, name);
    file = error == HostOk ? OpenFile{fd} : OpenFile{};
    if (error == HostOk) HostHoldTemporaryIn(DirectoryOf(directory), name);
    return error;
  }

  HostError DropTemporary() override { return HostDropTemporary(); }

  void KeepTemporary() override { HostReleaseTemporary(); }

  HostError CheckWritable(OpenFile directory, const std::string& name) override {
    return HostCheckWritableIn(DirectoryOf(directory), name);
  }

  HostError Confine(const std::string& directory) override {
    const std::string path = AsDirectoryPath(directory);
    // One that could not be opened is tried again: it may be there now.
    for (Anchor& anchor : anchors) {
      if (anchor.path != path) continue;
      if (anchor.error != HostOk) anchor.error = HostOpenDirectoryBelow(path, "", anchor.fd);
      return anchor.error;
    }
    Anchor anchor{path, -1, HostOk};
    anchor.error = HostOpenDirectoryBelow(path, "", anchor.fd);
    anchors.push_back(anchor);
    return anchor.error;
  }

  // A directory below a confined one is watched by its path, and only
  // while that path leads to the directory reached without links: a watch
  // of another directory would tell of changes that are not its own.
  HostError Watch(const std::string& directory, int& watch) override {
    Beneath place{};
    if (!FindBeneath(directory, place)) return HostWatchDirectory(notices, directory, watch);
    if (place.error != HostOk) return place.error;
    int fd = -1;
    HostError error = place.name.empty() ? HostOpenDirectoryBeneath(place.directory, "", fd)
                                         : HostOpenIn(place.directory, place.name, HostOpenKind::DirectoryNoFollow, fd);
    place.Close();
    HostFileInfo reached;
    if (error == HostOk) error = HostStatOpen(fd, reached);
    if (fd >= 0) HostClose(fd);
    if (error == HostOk) error = HostWatchDirectory(notices, directory, watch);
    HostFileInfo watched;
    if (error == HostOk && (HostStatPath(directory, watched) != HostOk || watched.device != reached.device ||
                            watched.inode != reached.inode)) {
      HostUnwatchDirectory(notices, watch);
      watch = -1;
      error = HostNotSupported;
    }
    return error;
  }

  HostError ReadChanges(std::vector<DirectoryChange>& changes) override {
    std::vector<HostDirectoryChange> read;
    // A failure can come after some notices were already read; those are still passed on below, so
    // the caller has to check the error before relying on the list.
    HostError error = HostReadDirectoryChanges(notices, read);
    changes.clear();
    changes.reserve(read.size());
    for (HostDirectoryChange& change : read) {
      changes.push_back(DirectoryChange{change.watch, change.added, change.removed, change.written,
                                        change.directoryGone, std::move(change.name)});
    }
    return error;
  }

  // Closing sets the queue's handle back to -1, so a repeated call does nothing and a later Watch
  // opens a new queue.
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
        // With an empty relative part, the base itself is opened, links in it followed.
        return HostOpenDirectoryBelow(path, "", fd);
    }
    // Reached only by a mode outside the cases above; fd is then still the caller's -1.
    return HostFailed;
  }

  // Below a confined directory, no symbolic link is followed.
  static HostError OpenIn(int directory, const std::string& name, OpenMode mode, bool confined, int& fd) {
    switch (mode) {
      case OpenMode::Read:
        return HostOpenIn(directory, name, confined ? HostOpenKind::ReadNoFollow : HostOpenKind::Read, fd);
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
        return HostOpenIn(directory, name, confined ? HostOpenKind::DirectoryNoFollow : HostOpenKind::Directory, fd);
    }
    return HostFailed;
  }

  // A confined directory: its path as given, with the separator at its
  // end, and the handle that everything below it is reached through.
  struct Anchor {
    std::string path;
    int fd = -1;
    HostError error = HostOk;
  };

  // Where a path below a confined directory is: the directory that holds
  // its last name, opened without links (owned: to be closed), and that
  // name; no name for the confined directory itself. error: the confined
  // directory could not be opened, or the way to the name failed.
  struct Beneath {
    int directory = -1;
    bool owned = false;
    std::string name;
    HostError error = HostOk;
    Beneath() = default;
    Beneath(const Beneath&) = delete;
    Beneath& operator=(const Beneath&) = delete;
    ~Beneath() { Close(); }
    void Close() {
      if (owned) HostClose(directory);
      owned = false;
    }
  };

  static std::string AsDirectoryPath(const std::string& path) {
    return !path.empty() && path.back() == PathSeparator ? path : path + PathSeparator;
  }

  // Whether the path lies in or below a confined directory (the longest
  // one that holds it), and where, in place (a fresh one); a path with "."
  // or ".." among its names below it is taken as it is, not as a name
  // below it.
  bool FindBeneath(const std::string& path, Beneath& place, bool look = false) const {
    if (anchors.empty()) return false;
    const Anchor* found = nullptr;
    for (const Anchor& anchor : anchors) {
      const size_t length = anchor.path.size();
      const bool inside = path.compare(0, length, anchor.path) == 0 ||
                          (path.size() + 1 == length && anchor.path.compare(0, path.size(), path) == 0);
      if (inside && (found == nullptr || length > found->path.size())) found = &anchor;
    }
    if (found == nullptr) return false;
    std::string relative = path.size() > found->path.size() ? path.substr(found->path.size()) : std::string();
    while (!relative.empty() && relative.back() == PathSeparator) relative.pop_back();
    for (size_t start = 0; start < relative.size();) {
      size_t slash = relative.find(PathSeparator, start);
      if (slash == std::string::npos) slash = relative.size();
      const std::string_view step(relative.data() + start, slash - start);
      if (step == "." || step == "..") return false;
      start = slash + 1;
    }
    // A directory that could not be opened is still looked at by its
    // path, as one without leave to be read may be; nothing else of it or
    // below it is reached.
    if (found->error != HostOk && relative.empty() && look) return false;
    if (found->error != HostOk) {
      place.error = found->error;
      return true;
    }
    if (PathTooLong(path) || path.find('\0') != std::string::npos) {
      place.error = HostNotFound;
      return true;
    }
    const size_t last = relative.rfind(PathSeparator);
    place.directory = found->fd;
    if (last == std::string::npos) {
      place.name = relative;
      return true;
    }
    place.name = relative.substr(last + 1);
    place.error = HostOpenDirectoryBeneath(found->fd, relative.substr(0, last), place.directory);
    place.owned = place.error == HostOk;
    return true;
  }

  // A mark for each open descriptor, false for every one never marked.
  struct DescriptorMarks {
    std::vector<bool> marks;
    bool Of(int fd) const {
      return fd >= 0 && static_cast<size_t>(fd) < marks.size() && marks[static_cast<size_t>(fd)];
    }
    void Set(int fd, bool mark) {
      if (fd < 0) return;
      const size_t at = static_cast<size_t>(fd);
      if (at >= marks.size()) {
        if (!mark) return;
        marks.resize(at + 1, false);
      }
      marks[at] = mark;
    }
  };

  bool IsConfined(int fd) const { return confinedDirectories.Of(fd); }
  void NoteConfined(int fd, bool below) { confinedDirectories.Set(fd, below); }

  // An existing file opens without waiting, so that a FIFO or a device
  // never holds up the open; its reads and writes are made to wait as
  // usual before the first of them, unless a look at it (StatOpen) found a
  // plain file, for which not waiting changes nothing. Every reader looks
  // at what it opened before it reads, so a plain file costs no system
  // call for this. By descriptor: whether that is still to be done.
  void NoteUnsettled(int fd, bool pending) { unsettled.Set(fd, pending); }

  HostError Settle(int fd) {
    if (!unsettled.Of(fd)) return HostOk;
    if (HostError error = HostWaitOnTransfers(fd)) return error;
    unsettled.Set(fd, false);
    return HostOk;
  }

  // One queue for every watch of the run.
  HostNoticeQueue notices;
  DescriptorMarks unsettled;
  std::vector<Anchor> anchors;
  // By descriptor: a directory opened below a confined one.
  DescriptorMarks confinedDirectories;
};

}  // namespace

// The object is made at the first call and shared by all later ones, so watches started through
// one reference are read through any other.
FileSystem& HostNativeFileSystem() {
  // Never destroyed: whatever runs at exit may still use it.
  static PosixFileSystem& system = *new PosixFileSystem;
  return system;
}
