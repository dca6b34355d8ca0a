// Process services on a POSIX host.
#include "host/process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/files_posix.h"

namespace {

// A temporary file to remove on every way out (an unfinished report), its
// name in a plain buffer and its directory held open, so that a signal
// handler may remove it; held is set only once both are there.
struct HeldFile {
  char name[NAME_MAX + 1];
  int directory;
  volatile sig_atomic_t held;
};

HeldFile Temporary = {{}, -1, 0};

void Hold(HeldFile& file, int directory, const std::string& name) {
  if (name.size() > NAME_MAX || name.find('\0') != std::string::npos) return;
  file.held = 0;
  if (file.directory >= 0) close(file.directory);
  file.directory = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (file.directory < 0) return;
  memcpy(file.name, name.c_str(), name.size() + 1);
  file.held = 1;
}

// Only async-signal-safe calls.
HostError Drop(HeldFile& file) {
  if (file.held == 0) return HostOk;
  file.held = 0;
  const int failure = unlinkat(file.directory, file.name, 0) == 0 ? 0 : errno;
  close(file.directory);
  file.directory = -1;
  return HostErrorFromSystem(failure);
}

// The held flag file: its name, and while it is being made the hidden name
// of its draft, in plain buffers, and its directory held open, so that a
// signal handler may remove them. Holding is set once the directory, the
// file and its device and inode are there; FlagHeld and DraftHeld once
// the name in the buffer leads to the file. The device and inode tell
// whether a name still leads to the file made; the flag stays open while
// it is held, so that no other file can be given its inode meanwhile.
char HeldFlag[NAME_MAX + 1];
char HeldDraft[NAME_MAX + 1];
int HeldDirectory = -1;
dev_t HeldDevice = 0;
ino_t HeldInode = 0;
int HeldFd = -1;
volatile sig_atomic_t Holding = 0;
volatile sig_atomic_t FlagHeld = 0;
volatile sig_atomic_t DraftHeld = 0;

// The signals that end the program through OnTerminatingSignal.
constexpr int TerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the terminating signals back until UnblockTerminating; one that
// arrives meanwhile is delivered then.
void BlockTerminating(sigset_t& previous) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signalNumber : TerminatingSignals) sigaddset(&blocked, signalNumber);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
}

void UnblockTerminating(const sigset_t& previous) {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Removes the name of the held directory where it still leads to the held
// file: a flag that another program put in its place after ours went is
// theirs. 0 or the error. Only async-signal-safe calls.
int RemoveHeldName(const char* name) {
  struct stat st;
  if (fstatat(HeldDirectory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (st.st_dev != HeldDevice || st.st_ino != HeldInode) return 0;
  return unlinkat(HeldDirectory, name, 0) == 0 ? 0 : errno;
}

// Removes the held flag and its draft, where they are there, and closes
// the file and its directory; 0 or the error of the flag's removal. Only
// async-signal-safe calls.
int RemoveHeldFlag() {
  if (DraftHeld != 0) RemoveHeldName(HeldDraft);
  DraftHeld = 0;
  const int failure = FlagHeld != 0 ? RemoveHeldName(HeldFlag) : 0;
  FlagHeld = 0;
  close(HeldFd);
  close(HeldDirectory);
  HeldFd = -1;
  HeldDirectory = -1;
  Holding = 0;
  return failure;
}

// Set once at start-up, read by the signal handler.
std::atomic<const char*> ExitSequence{""};
static_assert(std::atomic<const char*>::is_always_lock_free);

void UndoOnExit() {
  if (Holding != 0) RemoveHeldFlag();
  Drop(Temporary);
  const char* sequence = ExitSequence.load();
  if (sequence[0] != '\0') {
    ssize_t ignored = write(STDERR_FILENO, sequence, strlen(sequence));
    (void)ignored;
  }
}

void OnTerminatingSignal(int signalNumber) {
  UndoOnExit();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// A "Name:   1234 kB" figure of a /proc file, in bytes; -1 when absent.
int64_t ProcFigure(const char* file, const char* name) {
  FILE* stream = fopen(file, "r");
  if (stream == nullptr) return -1;
  char line[256];
  size_t nameLength = strlen(name);
  int64_t result = -1;
  while (fgets(line, sizeof line, stream) != nullptr) {
    if (strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
      result = strtoll(line + nameLength + 1, nullptr, 10) * 1024;
      break;
    }
  }
  fclose(stream);
  return result;
}

}  // namespace

void HostStartUp() {
  // A closed pipe and a file-size limit fail the write like a full disk.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  // One terminating signal at a time: a second one waits while the first
  // undoes what must be undone.
  sigemptyset(&action.sa_mask);
  for (int signalNumber : TerminatingSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : TerminatingSignals) sigaction(signalNumber, &action, nullptr);
}

void HostExit(int code) {
  UndoOnExit();
  exit(code);
}

int64_t HostFreeMemory() {
  int64_t available = ProcFigure("/proc/meminfo", "MemAvailable");
  if (available < 0) available = INT64_MAX;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    int64_t used = ProcFigure("/proc/self/status", "VmSize");
    int64_t allowed = static_cast<int64_t>(limit.rlim_cur) - (used < 0 ? 0 : used);
    if (allowed < 0) allowed = 0;
    if (allowed < available) available = allowed;
  }
  return available;
}

std::string HostCurrentDirectory() {
  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) return "/";
  std::string result = directory;
  free(directory);
  return result;
}

std::string HostEnvironmentValue(const std::string& name) {
  const char* value = getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

int HostProcessId() {
  return static_cast<int>(getpid());
}

namespace {

// Creates a file exclusively under a free hidden name of the directory,
// ".kelva-" and six letters or digits: a flag's draft.
HostError CreateDraft(int directory, std::string& name, int& fd) {
  return HostCreateTemporaryIn(directory, ".kelva-", fd, name, true);
}

// Holds the file just made under the name, so that any way out removes
// it: in its directory, held open since. Called with the terminating
// signals held back.
HostError Hold(int directory, const std::string& name, int fd, char* heldName, volatile sig_atomic_t& held) {
  HostFileInfo info;
  if (HostError error = HostStatOpen(fd, info)) return error;
  memcpy(heldName, name.c_str(), name.size() + 1);
  HeldDirectory = directory;
  HeldFd = fd;
  HeldDevice = static_cast<dev_t>(info.device);
  HeldInode = static_cast<ino_t>(info.inode);
  Holding = 1;
  held = 1;
  return HostOk;
}

// Whether a link's failure says that the file system makes no hard links
// (FAT, some network shares), not that the name is taken.
bool MakesNoLinks(int failure) {
  return failure == EPERM || failure == EOPNOTSUPP || failure == ENOSYS;
}

// Makes the flag under its name and writes the content there, where no
// draft can be linked to it: a reader may find it empty for a moment.
// Called with the terminating signals held back, and without a held flag.
HostError TakeFlagUnlinked(int directory, const std::string& name, const std::string& content) {
  int fd = -1;
  HostError error = HostCreateIn(directory, name, true, fd);
  if (error != HostOk) return error;
  if ((error = Hold(directory, name, fd, HeldFlag, FlagHeld)) != HostOk) {
    // Created but not known: not left behind.
    close(fd);
    unlinkat(directory, name.c_str(), 0);
    return error;
  }
  return HostWrite(fd, content.data(), content.size());
}

}  // namespace

HostError HostTakeFlag(int directory, const std::string& name, const std::string& content, int& fd) {
  fd = -1;
  if (name.size() > NAME_MAX || name.find('/') != std::string::npos) return HostPathNotFound;
  // One flag at a time.
  if (Holding != 0) return HostExists;
  // The directory is held open with the flag, for any way out to remove it.
  const int held = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (held < 0) return HostErrorFromSystem(errno);
  sigset_t previous;
  BlockTerminating(previous);
  std::string draft;
  int made = -1;
  HostError error = CreateDraft(held, draft, made);
  if (error == HostOk && (error = Hold(held, draft, made, HeldDraft, DraftHeld)) != HostOk) {
    // Created but not known: not left behind.
    close(made);
    unlinkat(held, draft.c_str(), 0);
  }
  if (error != HostOk) {
    close(held);
    UnblockTerminating(previous);
    return error;
  }
  UnblockTerminating(previous);

  // A signal meanwhile ends the program, which removes the draft.
  error = HostWrite(made, content.data(), content.size());

  BlockTerminating(previous);
  if (error == HostOk) {
    if (linkat(held, HeldDraft, held, name.c_str(), 0) == 0) {
      memcpy(HeldFlag, name.c_str(), name.size() + 1);
      FlagHeld = 1;
      // The draft's own name goes; where it cannot, neither name stays.
      if (unlinkat(held, HeldDraft, 0) == 0) {
        DraftHeld = 0;
      } else {
        error = HostErrorFromSystem(errno);
      }
    } else if (const int failure = errno; MakesNoLinks(failure)) {
      RemoveHeldFlag();
      const int again = fcntl(directory, F_DUPFD_CLOEXEC, 0);
      error = again < 0 ? HostErrorFromSystem(errno) : TakeFlagUnlinked(again, name, content);
      if (again >= 0 && Holding == 0) close(again);
    } else {
      error = HostErrorFromSystem(failure);
    }
  }
  if (error != HostOk && Holding != 0) RemoveHeldFlag();
  if (error == HostOk) fd = HeldFd;
  UnblockTerminating(previous);
  return error;
}

HostError HostDropFlag() {
  if (Holding == 0) return HostOk;
  sigset_t previous;
  BlockTerminating(previous);
  const int failure = RemoveHeldFlag();
  UnblockTerminating(previous);
  return HostErrorFromSystem(failure);
}

uint32_t HostNewFilePermissions() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~static_cast<uint32_t>(mask);
}

int64_t HostUnixTime() {
  return static_cast<int64_t>(time(nullptr));
}

void HostHoldTemporaryIn(int directory, const std::string& name) {
  Hold(Temporary, directory, name);
}

void HostReleaseTemporary() {
  Temporary.held = 0;
  if (Temporary.directory >= 0) close(Temporary.directory);
  Temporary.directory = -1;
}

HostError HostDropTemporary() {
  return Drop(Temporary);
}

void HostSetExitSequence(const char* sequence) {
  ExitSequence.store(sequence);
}

bool HostIsSuperuser() {
  return geteuid() == 0;
}

HostError HostBecomeUser(uint32_t user, uint32_t group) {
  if (geteuid() != 0 || user == 0) return HostOk;
  std::vector<gid_t> groups{static_cast<gid_t>(group)};
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    int count = 32;
    for (;;) {
      groups.resize(static_cast<size_t>(count));
      const int wanted = count;
      if (getgrouplist(found->pw_name, static_cast<gid_t>(group), groups.data(), &count) >= 0) break;
      // Too small: count now tells how many there are.
      if (count <= wanted) count = wanted * 2;
    }
    groups.resize(static_cast<size_t>(count));
  }
  if (setgroups(groups.size(), groups.data()) != 0 || setresgid(group, group, group) != 0 ||
      setresuid(user, user, user) != 0) {
    return HostErrorFromSystem(errno);
  }
  // Root's rights must be gone for good.
  if (setuid(0) == 0 || geteuid() != user || getegid() != group) return HostAccessDenied;
  return HostOk;
}
