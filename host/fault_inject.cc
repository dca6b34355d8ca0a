// Fault injection for tests: KELVA_FAULT="N:ERROR" makes the Nth file-system
// operation of the run (counted from 1, every kind together) fail with
// ERROR (ENOENT, EACCES, EIO or ENOSPC). A write failing with ENOSPC first
// writes half of its bytes, as a full disk would; with another error,
// none. KELVA_FAULT="N:SIGNAL" (SIGINT,
// SIGTERM, SIGHUP or SIGQUIT) instead delivers that signal to the program
// just before the Nth operation, and KELVA_FAULT="N:SIGNAL:after" just
// after it returns, before its caller sees the result. KELVA_FAULT_LOG names a file that gets
// one line per operation ("N kind"), so that a test knows how many there are.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/fault.h"

namespace {

struct FaultPlan {
  bool read = false;
  long failAt = 0;
  HostError error = HostOk;
  int signal = 0;
  bool afterReturn = false;
  long count = 0;
  int logFd = -1;
};

FaultPlan Plan;

const char* const OpNames[] = {"open",     "create", "read",    "write",       "close",  "stat",   "directory-read",
                               "truncate", "watch",  "notices", "permissions", "rename", "remove", "owner"};

// The error names are the POSIX ones that the tests give, taken as the
// host would take the same error from the system.
HostError ErrorByName(const char* name) {
  if (strcmp(name, "ENOENT") == 0) return HostErrorFromSystem(ENOENT);
  if (strcmp(name, "EACCES") == 0) return HostErrorFromSystem(EACCES);
  if (strcmp(name, "ENOSPC") == 0) return HostErrorFromSystem(ENOSPC);
  return HostErrorFromSystem(EIO);
}

// A signal's name, alone or followed by ":after".
int SignalByName(const char* name) {
  static const struct {
    const char* name;
    int number;
  } Signals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
  size_t length = strcspn(name, ":");
  for (const auto& known : Signals) {
    if (strlen(known.name) == length && strncmp(name, known.name, length) == 0) return known.number;
  }
  return 0;
}

void ReadPlan() {
  Plan.read = true;
  if (const char* fault = getenv("KELVA_FAULT")) {
    Plan.failAt = strtol(fault, nullptr, 10);
    const char* colon = strchr(fault, ':');
    const char* name = colon != nullptr ? colon + 1 : "EIO";
    Plan.signal = SignalByName(name);
    Plan.afterReturn = Plan.signal != 0 && strstr(name, ":after") != nullptr;
    if (Plan.signal == 0) Plan.error = ErrorByName(name);
  }
  if (const char* log = getenv("KELVA_FAULT_LOG")) {
    Plan.logFd = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  }
}

}  // namespace

HostError HostFault(HostOp op) {
  if (!Plan.read) ReadPlan();
  ++Plan.count;
  if (Plan.logFd >= 0) {
    char line[64];
    int length = snprintf(line, sizeof line, "%ld %s\n", Plan.count, OpNames[static_cast<int>(op)]);
    ssize_t ignored = write(Plan.logFd, line, static_cast<size_t>(length));
    (void)ignored;
  }
  if (Plan.count != Plan.failAt || Plan.afterReturn) return HostOk;
  if (Plan.signal != 0) raise(Plan.signal);
  return Plan.error;
}

void HostFaultReturned() {
  // Operations do not nest: the count is still that of the one returning.
  if (Plan.afterReturn && Plan.count == Plan.failAt) raise(Plan.signal);
}

size_t HostFaultPartialWrite(size_t size) {
  return Plan.error == HostNoSpace ? size / 2 : 0;
}
