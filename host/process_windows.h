// The flag file on Windows, held by the process so that every way out (an
// exit, Ctrl-C, Ctrl-Break, the console closed) removes it. The Windows
// file system takes and drops it through these; process_windows.cc's exit
// and console-control handler remove it too.
#pragma once

#include <string>

#include "host/errors.h"

// Creates the flag exclusively at the full path (HostExists when it is
// there) and holds it: handle is its open handle, for the caller to write,
// open until the flag is dropped. No console control comes between the
// creation and the hold.
HostError HostTakeHeldFlag(const std::wstring& path, void*& handle);
// Removes the held flag where its name still leads to the file made, and
// closes it; answers 0 or the error of the removal.
HostError HostDropHeldFlag();
