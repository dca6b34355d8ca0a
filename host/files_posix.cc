// File-system services on a POSIX host.
#include "host/files.h"

#include "host/fault.h"
#include "host/paths.h"

#include <dirent.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/vfs.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// Marks the moment an operation returns to its caller, on every way out:
// a test build may deliver a signal there.
struct OperationEnd {
  OperationEnd() = default;
  OperationEnd(const OperationEnd&) = delete;
  OperationEnd& operator=(const OperationEnd&) = delete;
  ~OperationEnd() { HostFaultReturned(); }
};

// Opens a path, or with a directory handle a name inside that directory.
HostError OpenAt(int directory, const std::string& path, int flags, int& fd) {
  fd = -1;
  if (HostError fault = HostFault((flags & O_CREAT) != 0 ? HostOp::Create : HostOp::Open)) return fault;
  const OperationEnd end;
  if (directory == AT_FDCWD ? PathUnusable(path) : path.find('\0') != std::string::npos) return HostNotFound;
  int opened;
  // An existing file is opened without waiting (a FIFO would wait for a
  // writer, a device for whatever it waits for, so a FIFO that nothing
  // reads fails at once); reads and writes wait as usual afterwards. A
  // file created is opened as asked.
  int wait = (flags & O_CREAT) != 0 ? 0 : O_NONBLOCK;
  do {
    opened = openat(directory, path.c_str(), flags | O_CLOEXEC | wait, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return Failed();
  // The status flags are those asked for (F_SETFL takes only the ones that
  // can change), without O_NONBLOCK.
  if (wait != 0 && fcntl(opened, F_SETFL, flags) < 0) {
    HostError error = Failed();
    close(opened);
    return error;
  }
  fd = opened;
  return HostOk;
}

HostError OpenPath(const std::string& path, int flags, int& fd) {
  return OpenAt(AT_FDCWD, path, flags, fd);
}

// The symbolic links followed from one name at most, as the system itself
// follows them before it answers ELOOP.
constexpr int LinkLimit = 40;

// Whether the links of a directory are made by the system for what a
// process has open (/proc/self/fd/1, which /dev/stdout leads to): they
// name pipes and sockets that no path reaches, and a file reached through
// one is the very file that the process holds.
bool SystemMadeLinks(const std::string& directory) {
#ifdef __linux__
  constexpr unsigned long ProcFileSystem = 0x9FA0;
  struct statfs facts;
  if (statfs(directory.empty() ? "." : directory.c_str(), &facts) != 0) return false;
  return static_cast<unsigned long>(facts.f_type) == ProcFileSystem;
#else
  (void)directory;
  return false;
#endif
}

void FillInfo(const struct stat& st, HostFileInfo& info) {
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.permissions = st.st_mode & 07777;
  info.size = st.st_size;
  info.packedTime = HostPackTime(st.st_mtime);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

struct HostDirectory {
  DIR* handle = nullptr;
};

HostError HostOpenRead(const std::string& path, int& fd) {
  return OpenPath(path, O_RDONLY, fd);
}

HostError HostOpenWrite(const std::string& path, int& fd) {
  return OpenPath(path, O_WRONLY | O_TRUNC, fd);
}

HostError HostOpenReadNoFollow(const std::string& path, int& fd) {
  return OpenPath(path, O_RDONLY | O_NOFOLLOW, fd);
}

HostError HostCreate(const std::string& path, bool exclusive, int& fd) {
  int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
  return OpenPath(path, flags, fd);
}

HostError HostOpenDirectoryBelow(const std::string& base, const std::string& relative, int& directory) {
  directory = -1;
  if (HostError fault = HostFault(HostOp::Open)) return fault;
  const OperationEnd end;
  if (PathUnusable(base + relative)) return HostNotFound;
  int fd;
  do {
    fd = open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed();
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string name = relative.substr(start, slash - start);
    start = slash + 1;
    if (name.empty()) continue;
    int inner;
    do {
      inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (inner < 0 && errno == EINTR);
    // A symbolic link fails as ELOOP, or as ENOTDIR with O_DIRECTORY.
    const HostError error = inner < 0 ? Failed() : HostOk;
    close(fd);
    if (error != HostOk) return error;
    fd = inner;
  }
  directory = fd;
  return HostOk;
}

HostError HostOpenIn(int directory, const std::string& name, HostOpenKind kind, int& fd) {
  switch (kind) {
    case HostOpenKind::Read:
      return OpenAt(directory, name, O_RDONLY, fd);
    case HostOpenKind::ReadNoFollow:
      return OpenAt(directory, name, O_RDONLY | O_NOFOLLOW, fd);
    case HostOpenKind::Write:
      return OpenAt(directory, name, O_WRONLY | O_TRUNC, fd);
    case HostOpenKind::Directory:
      return OpenAt(directory, name, O_RDONLY | O_DIRECTORY, fd);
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
  if (HostError fault = HostFault(HostOp::Create)) return fault;
  const OperationEnd end;
  return mkdirat(directory, name.c_str(), 0777) == 0 ? HostOk : Failed();
}

namespace {

HostError RemoveIn(int directory, const std::string& name, int flags) {
  if (HostError fault = HostFault(HostOp::Remove)) return fault;
  const OperationEnd end;
  return unlinkat(directory, name.c_str(), flags) == 0 ? HostOk : Failed();
}

// The facts of a path; a symbolic link is followed or looked at itself.
HostError StatPath(const std::string& path, bool follow, HostFileInfo& info) {
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  const OperationEnd end;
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
  if (HostError fault = HostFault(HostOp::Owner)) return fault;
  const OperationEnd end;
  struct stat owner;
  struct stat made;
  if (fstat(model, &owner) != 0 || fstat(fd, &made) != 0) return Failed();
  if (made.st_uid == owner.st_uid && made.st_gid == owner.st_gid) return HostOk;
  return fchown(fd, owner.st_uid, owner.st_gid) == 0 ? HostOk : Failed();
}

HostError HostRead(int fd, void* buffer, size_t size, size_t& got) {
  got = 0;
  if (HostError fault = HostFault(HostOp::Read)) return fault;
  const OperationEnd end;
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
  if (HostError fault = HostFault(HostOp::Read)) return fault;
  const OperationEnd end;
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
  if (HostError fault = HostFault(HostOp::Write)) {
    size_t partial = HostFaultPartialWrite(size);
    if (partial > 0 && write(fd, bytes, partial) < 0) return Failed();
    return fault;
  }
  const OperationEnd end;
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
  if (HostError fault = HostFault(HostOp::Truncate)) return fault;
  const OperationEnd end;
  if (ftruncate(fd, size) != 0) return Failed();
  return HostOk;
}

HostError HostRemoveFile(const std::string& path) {
  if (HostError fault = HostFault(HostOp::Remove)) return fault;
  const OperationEnd end;
  if (PathUnusable(path)) return HostNotFound;
  if (unlink(path.c_str()) != 0) return Failed();
  return HostOk;
}

HostError HostClose(int fd) {
  if (HostError fault = HostFault(HostOp::Close)) {
    close(fd);
    return fault;
  }
  const OperationEnd end;
  // The descriptor is gone after close whatever it answers; EINTR is no
  // failure of the file.
  if (close(fd) != 0 && errno != EINTR) return Failed();
  return HostOk;
}

HostError HostStatOpen(int fd, HostFileInfo& info) {
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  const OperationEnd end;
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
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  const OperationEnd end;
  if (name.find('\0') != std::string::npos) return HostNotFound;
  struct stat st;
  if (fstatat(directory, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return Failed();
  FillInfo(st, info);
  return HostOk;
}

HostError HostFollowLinks(const std::string& path, std::string& target, bool& exists, HostFileInfo& info) {
  target = path;
  exists = false;
  info = HostFileInfo{};
  if (PathUnusable(path)) return HostNotFound;
  for (int links = 0;; ++links) {
    if (HostError fault = HostFault(HostOp::Stat)) return fault;
    const OperationEnd end;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? HostOk : Failed();
    // Such a link is opened as it is, never followed by hand.
    if (!S_ISLNK(st.st_mode) || SystemMadeLinks(DirectoryPart(target))) {
      exists = true;
      FillInfo(st, info);
      return HostOk;
    }
    if (links == LinkLimit) return HostPathNotFound;
    std::vector<char> leads(PATH_MAX + 1);
    ssize_t length = readlink(target.c_str(), leads.data(), leads.size());
    if (length < 0) return Failed();
    if (static_cast<size_t>(length) >= leads.size()) return HostPathNotFound;
    std::string next(leads.data(), static_cast<size_t>(length));
    target = !next.empty() && next[0] == PathSeparator ? next : JoinPath(DirectoryPart(target), next);
  }
}

HostError HostCheckWritable(const std::string& path) {
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  const OperationEnd end;
  if (path.find('\0') != std::string::npos) return HostNotFound;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? HostOk : Failed();
}

// The temporary file's name is the host's own, so the build's path limit
// does not apply to it.
HostError HostCreateTemporary(const std::string& prefix, int& fd, std::string& path) {
  fd = -1;
  path.clear();
  if (HostError fault = HostFault(HostOp::Create)) return fault;
  const OperationEnd end;
  if (prefix.find('\0') != std::string::npos) return HostNotFound;
  std::vector<char> pattern(prefix.begin(), prefix.end());
  for (char c : {'X', 'X', 'X', 'X', 'X', 'X', '\0'}) pattern.push_back(c);
  int opened = mkostemp(pattern.data(), O_CLOEXEC);
  if (opened < 0) return Failed();
  fd = opened;
  path = pattern.data();
  return HostOk;
}

HostError HostSetPermissions(int fd, uint32_t permissions) {
  if (HostError fault = HostFault(HostOp::Permissions)) return fault;
  const OperationEnd end;
  return fchmod(fd, static_cast<mode_t>(permissions & 07777)) == 0 ? HostOk : Failed();
}

uint32_t HostNewFilePermissions() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~static_cast<uint32_t>(mask);
}

HostError HostRename(const std::string& from, const std::string& to) {
  if (HostError fault = HostFault(HostOp::Rename)) return fault;
  const OperationEnd end;
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) return HostNotFound;
  return rename(from.c_str(), to.c_str()) == 0 ? HostOk : Failed();
}

HostError HostOpenDirectory(const std::string& path, HostDirectory*& directory) {
  directory = nullptr;
  if (HostError fault = HostFault(HostOp::DirectoryRead)) return fault;
  const OperationEnd end;
  if (PathUnusable(path)) return HostNotFound;
  DIR* handle = opendir(path.empty() ? "." : path.c_str());
  if (handle == nullptr) return Failed();
  directory = new HostDirectory{handle};
  return HostOk;
}

HostError HostReadDirectory(HostDirectory* directory, std::string& name, bool& more) {
  more = false;
  if (HostError fault = HostFault(HostOp::DirectoryRead)) return fault;
  const OperationEnd end;
  errno = 0;
  struct dirent* entry = readdir(directory->handle);
  if (entry == nullptr && errno != 0) return Failed();
  if (entry == nullptr) return HostOk;  // the end of the directory
  name = entry->d_name;
  more = true;
  return HostOk;
}

HostError HostStatEntry(HostDirectory* directory, const std::string& name, HostFileInfo& info) {
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  const OperationEnd end;
  struct stat st;
  if (fstatat(dirfd(directory->handle), name.c_str(), &st, 0) != 0) return Failed();
  FillInfo(st, info);
  return HostOk;
}

void HostCloseDirectory(HostDirectory* directory) {
  if (directory == nullptr) return;
  closedir(directory->handle);
  delete directory;
}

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
  if (HostError fault = HostFault(HostOp::Watch)) return fault;
  const OperationEnd end;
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

HostError HostReadDirectoryChanges(HostNoticeQueue& queue, std::vector<HostDirectoryChange>& changes) {
  changes.clear();
  if (queue.handle < 0) return HostOk;
  if (HostError fault = HostFault(HostOp::Notices)) return fault;
  const OperationEnd end;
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

HostError HostReadDirectoryChanges(HostNoticeQueue&, std::vector<HostDirectoryChange>& changes) {
  changes.clear();
  return HostOk;
}

#endif

void HostCloseNotices(HostNoticeQueue& queue) {
  if (queue.handle >= 0) close(queue.handle);
  queue.handle = -1;
}

uint32_t HostPackTime(time_t time) {
  struct tm local {};
  if (localtime_r(&time, &local) == nullptr) return 0x00210000;  // 1980-01-01
  int year = local.tm_year + 1900;
  if (year < 1980) return 0x00210000;
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(local.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(local.tm_mday) << 16) | (static_cast<uint32_t>(local.tm_hour) << 11) |
         (static_cast<uint32_t>(local.tm_min) << 5) | (static_cast<uint32_t>(local.tm_sec / 2) & 31u);
}

int64_t HostUnpackTime(uint32_t packed) {
  struct tm local {};
  local.tm_year = static_cast<int>(packed >> 25) + 80;
  local.tm_mon = static_cast<int>((packed >> 21) & 15u) - 1;
  local.tm_mday = static_cast<int>((packed >> 16) & 31u);
  local.tm_hour = static_cast<int>((packed >> 11) & 31u);
  local.tm_min = static_cast<int>((packed >> 5) & 63u);
  local.tm_sec = static_cast<int>(packed & 31u) * 2;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 || local.tm_min > 59 ||
      local.tm_sec > 59) {
    return -1;
  }
  // Whether summer time is in force is the zone's to say for that date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}
