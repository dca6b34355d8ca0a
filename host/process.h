// Process services of the host: start-up, exit, memory, current directory,
// the time, and what must be undone on every way out.
#pragma once

#include <cstdint>
#include <string>

#include "host/errors.h"

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file-size limit
// fails a write, and makes an interrupt undo what HostExit undoes.
void HostStartUp();
// Drops the held flag file, resets the terminal when asked to, and ends.
[[noreturn]] void HostExit(int code);

// The bytes that the process may still take: the smaller of the system's
// available memory and what the address-space limit still allows.
int64_t HostFreeMemory();
std::string HostCurrentDirectory();
// The value of an environment variable; empty when it is not set.
std::string HostEnvironmentValue(const std::string& name);
// The permission bits that a new file gets: read and write for all, less
// the process's file-creation mask.
uint32_t HostNewFilePermissions();
int HostProcessId();
// Whether the process runs as root, who may act as any user.
bool HostIsSuperuser();
// Run as root, goes on for good as the user and the group given, with the
// user's supplementary groups (the group alone for a user the system does
// not name), so that nothing done afterwards can reach what that user
// could not. Does nothing for any other user, or for user 0.
HostError HostBecomeUser(uint32_t user, uint32_t group);
// The time now, in seconds since 1970-01-01 00:00:00 UTC.
int64_t HostUnixTime();

// A calendar time: month 1 to 12, day 1 to 31.
struct HostCalendarTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// The local time, or the UTC time, of a Unix time; false when the system
// cannot tell it.
bool HostLocalTime(int64_t unixSeconds, HostCalendarTime& time);
bool HostUtcTime(int64_t unixSeconds, HostCalendarTime& time);
// The Unix time of a local calendar time of the zone (whether summer time
// is in force is the zone's to say for that date); -1 when it has none.
int64_t HostUnixTimeOfLocal(const HostCalendarTime& time);

// Creates a flag file of the name in the open directory, holding content
// from the moment that it is there under its name (exclusively:
// HostExists when the name is taken, by a symbolic link too), and holds
// it, so that any way out removes it, from that directory whatever its
// path leads to then. The content is written to a hidden draft of the
// flag made beside it, which is then linked to the name and loses its own
// name; the draft is held too, and no way out leaves it. Where the file
// system makes no hard links, the flag is created under its name and the
// content written at once. No interrupt comes between a name's creation
// and its hold. Any failure leaves nothing. fd is the open flag; it stays
// open until the flag is dropped. One flag at a time: HostExists while one
// is held.
HostError HostTakeFlag(int directory, const std::string& name, const std::string& content, int& fd);
// Removes the held flag, where the name still leads to the file that
// HostTakeFlag created; answers 0 or the error of the removal. No
// interrupt comes between the removal and the release.
HostError HostDropFlag();

// A temporary file that this process created and must remove on any way
// out, until it has been renamed onto its name (on a POSIX host,
// HostHoldTemporaryIn of files_posix.h holds one in an open directory).
void HostHoldTemporary(const std::string& path);
// Forgets the held temporary file: it has been renamed.
void HostReleaseTemporary();
// Removes the held temporary file; answers 0 or the error of the removal.
HostError HostDropTemporary();

// The sequence that resets the terminal at exit; empty for none.
void HostSetExitSequence(const char* sequence);
