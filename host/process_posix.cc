// Process services on a POSIX host.
#include "host/process.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The held flag file, kept as a plain buffer so that a signal handler may
// remove it.
char HeldFlag[PATH_MAX + 1];
bool FlagHeld = false;

const char* ExitSequence = "";

void UndoOnExit() {
  if (FlagHeld) {
    unlink(HeldFlag);
    FlagHeld = false;
  }
  if (ExitSequence[0] != '\0') {
    ssize_t ignored = write(STDERR_FILENO, ExitSequence, strlen(ExitSequence));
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
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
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

PString HostCurrentDirectory() {
  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) return "/";
  PString result = directory;
  free(directory);
  return result;
}

void HostHoldFlag(const PString& path) {
  if (path.size() > PATH_MAX) return;
  memcpy(HeldFlag, path.c_str(), path.size() + 1);
  FlagHeld = true;
}

int HostDropFlag() {
  if (!FlagHeld) return 0;
  FlagHeld = false;
  return unlink(HeldFlag) == 0 ? 0 : errno;
}

void HostSetExitSequence(const char* sequence) {
  ExitSequence = sequence;
}

int HostDosError(int error, bool writing) {
  switch (error) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    default:
      return writing ? 101 : 100;
  }
}
