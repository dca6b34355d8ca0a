// The streams of the host that the console and the report use.
#pragma once

#include <cstddef>

#include "host/errors.h"

inline constexpr int StandardOutput = 1;
inline constexpr int StandardError = 2;

// Standard error is a terminal and TERM is not "dumb".
bool HostConsoleIsTerminal();
// NO_COLOR is set and not empty.
bool HostNoColour();
bool HostIsTerminal(int fd);
// Writes the whole block to standard error, or fails.
HostError HostWriteStandardError(const void* buffer, size_t size);
