// File-system services on a POSIX host.
#include "host/files_posix.h"

#include "host/paths.h"

#include <dirent.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

// A path beyond the build's limit, or one that holds a NUL byte, cannot
// name a file: it fails as a missing one would.
bool PathUnusable(const std::string& path) {
  return PathTooLong(path) || path.find('\0') != std::string::npos;
}

// The failure of the system call just made.
HostError Failed() {
  return HostErrorFromSystem(errno);
}

// Opens a path, or with a directory handle a name inside that directory.
// An existing file is opened without waiting (a FIFO would wait for a
// writer, a device for whatever it waits for, so a FIFO that nothing reads
// fails at once), and its descriptor is left so: HostWaitOnTransfers makes
// its reads and writes wait. A file created is opened as asked.
HostError OpenAt(int directory, const std::string& path, int flags, int& fd) {
  fd = -1;
  if (directory == AT_FDCWD ? PathUnusable(path) : path.find('\0') != std::string::npos) return HostNotFound;
  int opened;
  const int wait = (flags & O_CREAT) != 0 ? 0 : O_NONBLOCK;
  do {
    opened = openat(directory, path.c_str(), flags | O_CLOEXEC | wait, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return Failed();
  fd = opened;
  return HostOk;
}

HostError OpenPath(const std::string& path, int flags, int& fd) {
  return OpenAt(AT_FDCWD, path, flags, fd);
}

void FillInfo(const struct stat& st, HostFileInfo& info) {
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.permissions = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.size = st.st_size;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

HostError HostOpenRead(const std::string& path, int& fd) {
  return OpenPath(path, O_RDONLY, fd);
}

HostError HostOpenWrite(const std::string& path, int& fd) {
  return OpenPath(path, O_WRONLY | O_TRUNC, fd);
}

HostError HostOpenReadNoFollow(const std::string& path, int& fd) {
  return OpenPath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, fd);
}

HostError HostCreate(const std::string& path, bool exclusive, int& fd) {
  int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
  return OpenPath(path, flags, fd);
}

namespace {

// Opens each name of relative ('/' between them) inside the directory
// before it, from the open directory fd on, none of them a symbolic link
// (which fails as ELOOP, or as ENOTDIR with O_DIRECTORY); beneath refuses
// a name that leads out (".."). fd is closed; opened is the last one.
HostError OpenNamesInTurn(int fd, const std::string& relative, bool beneath, int& opened) {
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string name = relative.substr(start, slash - start);
    start = slash + 1;
    if (name.empty() || (beneath && name == ".")) continue;
    if (beneath && name == "..") {
      close(fd);
      return HostPathNotFound;
    }
    int inner;
    do {
      inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (inner < 0 && errno == EINTR);
    const HostError error = inner < 0 ? Failed() : HostOk;
    close(fd);
    if (error != HostOk) return error;
    fd = inner;
  }
  opened = fd;
  return HostOk;
}

}  // namespace

HostError HostOpenDirectoryBelow(const std::string& base, const std::string& relative, int& directory) {
  directory = -1;
  if (PathUnusable(base + relative)) return HostNotFound;
  int fd;
  do {
    fd = open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed();
  return OpenNamesInTurn(fd, relative, false, directory);
}

HostError HostOpenDirectoryBeneath(int directory, const std::string& relative, int& opened) {
  opened = -1;
  if (relative.find('\0') != std::string::npos) return HostNotFound;
  int fd;
#ifdef SYS_openat2
  // One call where the kernel has it: every name on the way taken inside
  // the one before, none a symbolic link, none leading out.
  struct {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
  } how = {O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, 0x04 /* RESOLVE_NO_SYMLINKS */ | 0x08 /* RESOLVE_BENEATH */};
  do {
    fd = static_cast<int>(syscall(SYS_openat2, directory, relative.empty() ? "." : relative.c_str(), &how, sizeof how));
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd >= 0) {
    opened = fd;
    return HostOk;
  }
  // A link on the way answers ELOOP, a way out EXDEV.
  if (errno == EXDEV) return HostPathNotFound;
  if (errno != ENOSYS && errno != EPERM) return Failed();
#endif
  do {
    fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed();
  return OpenNamesInTurn(fd, relative, true, opened);
}

HostError HostOpenIn(int directory, const std::string& name, HostOpenKind kind, int& fd) {
  switch (kind) {
    case HostOpenKind::Read:
      return OpenAt(directory, name, O_RDONLY, fd);
    case HostOpenKind::ReadNoFollow:
      return OpenAt(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, fd);
    case HostOpenKind::Write:
      return OpenAt(directory, name, O_WRONLY | O_TRUNC | O_NOFOLLOW, fd);
    case HostOpenKind::Directory:
      return OpenAt(directory, name, O_RDONLY | O_DIRECTORY, fd);
    case HostOpenKind::DirectoryNoFollow:
      return OpenAt(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, fd);
  }
  fd = -1;
  return HostFailed;
}

HostError HostCreateIn(int directory, const std::string& name, bool exclusive, int& fd) {
  return OpenAt(directory, name, O_WRONLY | O_CREAT | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC), fd);
}

HostError HostOpenAppendIn(int directory, const std::string& name, int& fd) {
  return OpenAt(directory, name, O_RDWR | O_APPEND | O_NOFOLLOW, fd);
}

HostError HostMakeDirectoryIn(int directory, const std::string& name) {
  return mkdirat(directory, name.c_str(), 0777) == 0 ? HostOk : Failed();
}

namespace {

HostError RemoveIn(int directory, const std::string& name, int flags) {
  return unlinkat(directory, name.c_str(), flags) == 0 ? HostOk : Failed();
}

// The facts of a path; a symbolic link is followed or looked at itself.
HostError StatPath(const std::string& path, bool follow, HostFileInfo& info) {
  if (PathUnusable(path)) return HostNotFound;
  struct stat st;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return Failed();
  FillInfo(st, info);
  return HostOk;
}

}  // namespace

HostError HostRemoveFileIn(int directory, const std::string& name) {
  return RemoveIn(directory, name, 0);
}

HostError HostRemoveDirectoryIn(int directory, const std::string& name) {
  return RemoveIn(directory, name, AT_REMOVEDIR);
}

HostError HostGiveOwnerOf(int fd, int model) {
  if (geteuid() != 0) return HostOk;
  struct stat owner;
  struct stat made;
  if (fstat(model, &owner) != 0 || fstat(fd, &made) != 0) return Failed();
  if (made.st_uid == owner.st_uid && made.st_gid == owner.st_gid) return HostOk;
  return fchown(fd, owner.st_uid, owner.st_gid) == 0 ? HostOk : Failed();
}

HostError HostWaitOnTransfers(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return Failed();
  if ((flags & O_NONBLOCK) == 0) return HostOk;
  return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? HostOk : Failed();
}

HostError HostRead(int fd, void* buffer, size_t size, size_t& got) {
  got = 0;
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Failed();
  got = static_cast<size_t>(n);
  return HostOk;
}

HostError HostReadAt(int fd, void* buffer, size_t size, int64_t offset, size_t& got) {
  got = 0;
  ssize_t n;
  do {
    n = pread(fd, buffer, size, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Failed();
  got = static_cast<size_t>(n);
  return HostOk;
}

HostError HostWrite(int fd, const void* buffer, size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed();
    if (n == 0) return HostNoSpace;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return HostOk;
}

HostError HostTruncate(int fd, int64_t size) {
  if (ftruncate(fd, size) != 0) return Failed();
  return HostOk;
}

HostError HostRemoveFile(const std::string& path) {
  if (PathUnusable(path)) return HostNotFound;
  if (unlink(path.c_str()) != 0) return Failed();
  return HostOk;
}

HostError HostClose(int fd) {
  // The descriptor is gone after close whatever it answers; EINTR is no
  // failure of the file.
  if (close(fd) != 0 && errno != EINTR) return Failed();
  return HostOk;
}

HostError HostStatOpen(int fd, HostFileInfo& info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return Failed();
  FillInfo(st, info);
  return HostOk;
}

HostError HostStatPath(const std::string& path, HostFileInfo& info) {
  return StatPath(path, true, info);
}

HostError HostStatNoFollow(const std::string& path, HostFileInfo& info) {
  return StatPath(path, false, info);
}

HostError HostStatIn(int directory, const std::string& name, bool follow, HostFileInfo& info) {
  if (name.find('\0') != std::string::npos) return HostNotFound;
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return Failed();
  FillInfo(st, info);
  return HostOk;
}

HostError HostCheckWritableIn(int directory, const std::string& name) {
  if (name.find('\0') != std::string::npos) return HostNotFound;
  return faccessat(directory, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 ? HostOk : Failed();
}

// The temporary file's name is the host's own, so the build's path limit
// does not apply to it.
HostError HostCreateTemporaryIn(int directory, const std::string& prefix, int& fd, std::string& name, bool shared) {
  fd = -1;
  name.clear();
  if (prefix.find('\0') != std::string::npos || prefix.find('/') != std::string::npos) return HostNotFound;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                  (static_cast<uint64_t>(getpid()) << 40);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tried = prefix + UniqueNameLetters(seed);
    int opened;
    do {
      opened =
          openat(directory, tried.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, shared ? 0666 : 0600);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0) {
      fd = opened;
      name = tried;
      return HostOk;
    }
    if (errno != EEXIST) return Failed();
  }
  return HostExists;
}

HostError HostSetPermissions(int fd, uint32_t permissions) {
  return fchmod(fd, static_cast<mode_t>(permissions & 07777)) == 0 ? HostOk : Failed();
}

HostError HostRenameIn(int directory, const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) return HostNotFound;
  return renameat(directory, from.c_str(), directory, to.c_str()) == 0 ? HostOk : Failed();
}

#ifdef __linux__

// Linux gives the entries straight into a buffer on the stack: a listing
// then takes from the heap only what its names need. The directory
// stream's own buffer of 32 KiB, taken and given back at every listing,
// left the heap in pieces too small for the next one where memory is
// short (under an address-space limit).
HostError HostListDirectory(int directory, std::vector<std::string>& names) {
  names.clear();
  // The listing starts from the start, at the position that the caller's
  // descriptor shares.
  if (lseek(directory, 0, SEEK_SET) < 0) return Failed();
  alignas(8) char buffer[32768];
  for (;;) {
    const long got = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
    if (got < 0) return Failed();
    if (got == 0) return HostOk;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
}

#else

HostError HostListDirectory(int directory, std::vector<std::string>& names) {
  names.clear();
  // The listing gets a descriptor of its own, so that the directory stays
  // open for the caller whatever becomes of the listing; it shares the
  // position of the caller's, which the listing starts from the start.
  const int fd = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Failed();
  DIR* handle = fdopendir(fd);
  if (handle == nullptr) {
    const HostError error = Failed();
    close(fd);
    return error;
  }
  rewinddir(handle);
  HostError error = HostOk;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(handle);
    if (entry == nullptr) {
      if (errno != 0) error = Failed();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(handle);
  return error;
}

#endif

#ifdef __linux__

namespace {

// File systems whose files other machines change too: their notices tell
// only of the changes made on this one.
bool SharedWithOtherMachines(const char* path) {
  static const unsigned long SharedTypes[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE
      0x00C36400,  // Ceph
      0x73757245,  // Coda
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x01021997,  // 9P
      0x564C,      // NCP
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
      0x0BD00BD0,  // Lustre
      0x47504653,  // GPFS
  };
  struct statfs facts;
  if (statfs(path, &facts) != 0) return true;
  for (unsigned long type : SharedTypes) {
    if (static_cast<unsigned long>(facts.f_type) == type) return true;
  }
  return false;
}

}  // namespace

HostError HostWatchDirectory(HostNoticeQueue& queue, const std::string& path, int& watch) {
  watch = -1;
  if (PathUnusable(path)) return HostNotFound;
  if (SharedWithOtherMachines(path.empty() ? "." : path.c_str())) return HostNotSupported;
  // The queue opens with the first watch.
  if (queue.handle < 0) {
    queue.handle = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (queue.handle < 0) return Failed();
  }
  uint32_t events =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  int added = inotify_add_watch(queue.handle, path.empty() ? "." : path.c_str(), events);
  if (added < 0) return Failed();
  watch = added;
  return HostOk;
}

void HostUnwatchDirectory(HostNoticeQueue& queue, int watch) {
  if (queue.handle >= 0 && watch >= 0) inotify_rm_watch(queue.handle, watch);
}

HostError HostReadDirectoryChanges(HostNoticeQueue& queue, std::vector<HostDirectoryChange>& changes) {
  changes.clear();
  if (queue.handle < 0) return HostOk;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    ssize_t got = read(queue.handle, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      return HostOk;
    }
    if (got <= 0) return got < 0 ? Failed() : HostFailed;
    for (ssize_t at = 0; at < got;) {
      const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) return HostNoticesLost;
      HostDirectoryChange change;
      change.watch = event->wd;
      change.added = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      change.removed = (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      change.written = (event->mask & IN_MODIFY) != 0;
      change.directoryGone = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0;
      if (event->len > 0) change.name = event->name;
      changes.push_back(change);
    }
    // Room was left for one more notice of any name: none was waiting.
    if (static_cast<size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
      return HostOk;
    }
  }
}

#else

HostError HostWatchDirectory(HostNoticeQueue&, const std::string&, int& watch) {
  watch = -1;
  return HostNotSupported;
}

void HostUnwatchDirectory(HostNoticeQueue&, int) {}

HostError HostReadDirectoryChanges(HostNoticeQueue&, std::vector<HostDirectoryChange>& changes) {
  changes.clear();
  return HostOk;
}

#endif

void HostCloseNotices(HostNoticeQueue& queue) {
  if (queue.handle >= 0) close(queue.handle);
  queue.handle = -1;
}
