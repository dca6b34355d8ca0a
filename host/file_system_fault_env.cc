// The fault programs' file system: the host's own in a FaultFileSystem
// whose plan the environment gives. KELVA_FAULT="N:ERROR" makes the Nth
// file-system operation of the run (counted from 1, every kind together)
// fail with ERROR (ENOENT, EACCES, EIO or ENOSPC); KELVA_FAULT="N:SIGNAL"
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGKILL) instead delivers that signal just
// before the Nth operation, and KELVA_FAULT="N:SIGNAL:after" just after it
// returns, before its caller sees the result. KELVA_FAULT="N:ENOMEM" makes
// memory run out just before the Nth operation: std::bad_alloc is thrown
// there, as from an allocation of the caller's (not at a close, which
// destructors make too). KELVA_FAULT_LOG names a file
// that gets one line per operation ("N kind"), so that a test knows how
// many there are.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/file_system.h"
#include "host/file_system_fault.h"

namespace {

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
  } Signals[] = {
      {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}, {"SIGKILL", SIGKILL}};
  size_t length = strcspn(name, ":");
  for (const auto& known : Signals) {
    if (strlen(known.name) == length && strncmp(name, known.name, length) == 0) return known.number;
  }
  return 0;
}

FaultPlan PlanFromEnvironment() {
  FaultPlan plan;
  if (const char* fault = getenv("KELVA_FAULT")) {
    plan.failAt = strtol(fault, nullptr, 10);
    const char* colon = strchr(fault, ':');
    const char* name = colon != nullptr ? colon + 1 : "EIO";
    const int signalNumber = SignalByName(name);
    if (strcmp(name, "ENOMEM") == 0) {
      plan.before = [] { throw std::bad_alloc(); };
    } else if (signalNumber == 0) {
      plan.error = ErrorByName(name);
    } else if (strstr(name, ":after") != nullptr) {
      plan.after = [signalNumber] { raise(signalNumber); };
    } else {
      plan.before = [signalNumber] { raise(signalNumber); };
    }
  }
  if (const char* log = getenv("KELVA_FAULT_LOG")) {
    const int logFd = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (logFd >= 0) {
      plan.counted = [logFd](int64_t number, FileOp op) {
        char line[64];
        int length = snprintf(line, sizeof line, "%lld %s\n", static_cast<long long>(number), FileOpName(op));
        ssize_t ignored = write(logFd, line, static_cast<size_t>(length));
        (void)ignored;
      };
    }
  }
  return plan;
}

FaultFileSystem& Faults() {
  // Never destroyed: whatever runs at exit may still use it.
  static FaultFileSystem& faults = *new FaultFileSystem(HostNativeFileSystem(), PlanFromEnvironment());
  return faults;
}

}  // namespace

FileSystem& HostFileSystem() {
  return Faults();
}
