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

namespace {

// A path beyond the build's limit, or one that holds a NUL byte, cannot
// name a file: it fails as a missing one would.
bool PathUnusable(const std::string& path) {
  return PathTooLong(path) || path.find('\0') != std::string::npos;
}

// The failure of the system call just made; the operation returns.
HostError Failed() {
  HostError error = HostErrorFromSystem(errno);
  HostFaultReturned();
  return error;
}

// An operation that fails without a system call returns.
HostError Returned(HostError error) {
  HostFaultReturned();
  return error;
}

HostError OpenPath(const std::string& path, int flags, int& fd) {
  fd = -1;
  if (HostError fault = HostFault((flags & O_CREAT) != 0 ? HostOp::Create : HostOp::Open)) return fault;
  if (PathUnusable(path)) return Returned(HostNotFound);
  int opened;
  // An existing file is opened without waiting (a FIFO would wait for a
  // writer, a device for whatever it waits for); reads and writes wait as
  // usual afterwards. A file created or emptied is opened as asked, so
  // that a report can still be written into a FIFO.
  int wait = (flags & O_CREAT) != 0 ? 0 : O_NONBLOCK;
  do {
    opened = open(path.c_str(), flags | O_CLOEXEC | wait, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return Failed();
  int status = fcntl(opened, F_GETFL);
  if (status < 0 || fcntl(opened, F_SETFL, status & ~O_NONBLOCK) < 0) {
    HostError error = Failed();
    close(opened);
    return error;
  }
  fd = opened;
  HostFaultReturned();
  return HostOk;
}

void FillInfo(const struct stat& st, HostFileInfo& info) {
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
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

HostError HostOpenAppend(const std::string& path, int& fd) {
  return OpenPath(path, O_RDWR | O_APPEND | O_NOFOLLOW, fd);
}

HostError HostCreate(const std::string& path, bool exclusive, int& fd) {
  int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
  return OpenPath(path, flags, fd);
}

HostError HostRead(int fd, void* buffer, size_t size, size_t& got) {
  got = 0;
  if (HostError fault = HostFault(HostOp::Read)) return fault;
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Failed();
  got = static_cast<size_t>(n);
  HostFaultReturned();
  return HostOk;
}

HostError HostReadAt(int fd, void* buffer, size_t size, int64_t offset, size_t& got) {
  got = 0;
  if (HostError fault = HostFault(HostOp::Read)) return fault;
  ssize_t n;
  do {
    n = pread(fd, buffer, size, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Failed();
  got = static_cast<size_t>(n);
  HostFaultReturned();
  return HostOk;
}

HostError HostWrite(int fd, const void* buffer, size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  if (HostError fault = HostFault(HostOp::Write)) {
    size_t partial = HostFaultPartialWrite(size);
    if (partial > 0 && write(fd, bytes, partial) < 0) return Failed();
    return fault;
  }
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed();
    if (n == 0) return Returned(HostNoSpace);
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  HostFaultReturned();
  return HostOk;
}

HostError HostTruncate(int fd, int64_t size) {
  if (HostError fault = HostFault(HostOp::Truncate)) return fault;
  if (ftruncate(fd, size) != 0) return Failed();
  HostFaultReturned();
  return HostOk;
}

HostError HostRemoveFile(const std::string& path) {
  if (HostError fault = HostFault(HostOp::Remove)) return fault;
  if (PathUnusable(path)) return Returned(HostNotFound);
  if (unlink(path.c_str()) != 0) return Failed();
  HostFaultReturned();
  return HostOk;
}

HostError HostClose(int fd) {
  if (HostError fault = HostFault(HostOp::Close)) {
    close(fd);
    return fault;
  }
  // The descriptor is gone after close whatever it answers; EINTR is no
  // failure of the file.
  if (close(fd) != 0 && errno != EINTR) return Failed();
  HostFaultReturned();
  return HostOk;
}

HostError HostStatOpen(int fd, HostFileInfo& info) {
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  struct stat st;
  if (fstat(fd, &st) != 0) return Failed();
  FillInfo(st, info);
  HostFaultReturned();
  return HostOk;
}

HostError HostStatPath(const std::string& path, HostFileInfo& info) {
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  if (PathUnusable(path)) return Returned(HostNotFound);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Failed();
  FillInfo(st, info);
  HostFaultReturned();
  return HostOk;
}

HostError HostOpenDirectory(const std::string& path, HostDirectory*& directory) {
  directory = nullptr;
  if (HostError fault = HostFault(HostOp::DirectoryRead)) return fault;
  if (PathUnusable(path)) return Returned(HostNotFound);
  DIR* handle = opendir(path.empty() ? "." : path.c_str());
  if (handle == nullptr) return Failed();
  directory = new HostDirectory{handle};
  HostFaultReturned();
  return HostOk;
}

HostError HostReadDirectory(HostDirectory* directory, std::string& name, bool& more) {
  more = false;
  if (HostError fault = HostFault(HostOp::DirectoryRead)) return fault;
  errno = 0;
  struct dirent* entry = readdir(directory->handle);
  if (entry == nullptr && errno != 0) return Failed();
  HostFaultReturned();
  if (entry == nullptr) return HostOk;  // the end of the directory
  name = entry->d_name;
  more = true;
  return HostOk;
}

HostError HostStatEntry(HostDirectory* directory, const std::string& name, HostFileInfo& info) {
  if (HostError fault = HostFault(HostOp::Stat)) return fault;
  struct stat st;
  if (fstatat(dirfd(directory->handle), name.c_str(), &st, 0) != 0) return Failed();
  FillInfo(st, info);
  HostFaultReturned();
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
  if (PathUnusable(path)) return Returned(HostNotFound);
  if (SharedWithOtherMachines(path.empty() ? "." : path.c_str())) return Returned(HostNotSupported);
  // The queue opens with the first watch.
  if (queue.handle < 0) {
    queue.handle = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (queue.handle < 0) return Failed();
  }
  uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  int added = inotify_add_watch(queue.handle, path.empty() ? "." : path.c_str(), events);
  if (added < 0) return Failed();
  watch = added;
  HostFaultReturned();
  return HostOk;
}

HostError HostReadDirectoryChanges(HostNoticeQueue& queue, std::vector<HostDirectoryChange>& changes) {
  changes.clear();
  if (queue.handle < 0) return HostOk;
  if (HostError fault = HostFault(HostOp::Notices)) return fault;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    ssize_t got = read(queue.handle, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      HostFaultReturned();
      return HostOk;
    }
    if (got <= 0) return got < 0 ? Failed() : Returned(HostFailed);
    for (ssize_t at = 0; at < got;) {
      const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) return Returned(HostNoticesLost);
      HostDirectoryChange change;
      change.watch = event->wd;
      change.added = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      change.removed = (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      change.directoryGone = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0;
      if (event->len > 0) change.name = event->name;
      changes.push_back(change);
    }
    // Room was left for one more notice of any name: none was waiting.
    if (static_cast<size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
      HostFaultReturned();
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
