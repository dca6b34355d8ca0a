// Process services on a POSIX host.
#include "host/process.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A file to remove on every way out (a busy flag, an unfinished temporary
// file), kept as a plain buffer so that a signal handler may remove it;
// held is set only once the buffer holds the path.
struct HeldFile {
  char path[PATH_MAX + 1];
  volatile sig_atomic_t held;
};

HeldFile Flag;
HeldFile Temporary;

void Hold(HeldFile& file, const std::string& path) {
  if (path.size() > PATH_MAX || path.find('\0') != std::string::npos) return;
  file.held = 0;
  memcpy(file.path, path.c_str(), path.size() + 1);
  file.held = 1;
}

HostError Drop(HeldFile& file) {
  if (file.held == 0) return HostOk;
  file.held = 0;
  return unlink(file.path) == 0 ? HostOk : HostErrorFromSystem(errno);
}

// Set once at start-up, read by the signal handler.
std::atomic<const char*> ExitSequence{""};
static_assert(std::atomic<const char*>::is_always_lock_free);

void UndoOnExit() {
  Drop(Flag);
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

std::string HostCurrentDirectory() {
  char* directory = getcwd(nullptr, 0);
  if (directory == nullptr) return "/";
  std::string result = directory;
  free(directory);
  return result;
}

int HostProcessId() {
  return static_cast<int>(getpid());
}

int64_t HostUnixTime() {
  return static_cast<int64_t>(time(nullptr));
}

void HostHoldFlag(const std::string& path) {
  Hold(Flag, path);
}

HostError HostDropFlag() {
  return Drop(Flag);
}

void HostHoldTemporary(const std::string& path) {
  Hold(Temporary, path);
}

void HostReleaseTemporary() {
  Temporary.held = 0;
}

HostError HostDropTemporary() {
  return Drop(Temporary);
}

void HostSetExitSequence(const char* sequence) {
  ExitSequence.store(sequence);
}

