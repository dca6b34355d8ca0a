// The flag file on Windows, held by the process so that every way out (an
// exit, Ctrl-C, Ctrl-Break, the console closed) removes it. The Windows
// file system takes and drops it through these; process_windows.cc's exit
// and console-control handler remove it too.
#pragma once

#include <string>

#include "host/errors.h"

// Creates the flag exclusively at the full path (HostExists when it is
// there), holding content from the moment that it is there under its
// name, and holds it: handle is its open handle, open until the flag is
// dropped. The content is written to a hidden draft beside it, which is
// then moved to the name without replacing anything there. No console
// control comes between the creation and the hold; any failure leaves
// nothing.
HostError HostTakeHeldFlag(const std::wstring& path, const std::string& content, void*& handle);
// Removes the held flag where its name still leads to the file made, and
// closes it; answers 0 or the error of the removal.
HostError HostDropHeldFlag();
