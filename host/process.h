// Process services of the host: start-up, exit, memory, current directory,
// and what must be undone on every way out.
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
int HostProcessId();

// Creates a flag file (exclusively: HostExists when it is there) and holds
// it, so that any way out removes it. No interrupt comes between the
// creation and the hold. fd is the open flag, for the caller to write; it
// stays open until the flag is dropped.
HostError HostTakeFlag(const std::string& path, int& fd);
// Removes the held flag, where the name still leads to the file that
// HostTakeFlag created; answers 0 or the error of the removal. No
// interrupt comes between the removal and the release.
HostError HostDropFlag();

// The sequence that resets the terminal at exit; empty for none.
void HostSetExitSequence(const char* sequence);
