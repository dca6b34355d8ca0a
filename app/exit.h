// The ways out of the program: only the entry ends it.
#pragma once

#include "console/console.h"

// Finishes the console and ends with the exit code.
[[noreturn]] void ProgramExit(int code);
// Tells the I/O-error stop and ends with its DOS error number.
[[noreturn]] void ProgramStop(const IoStop& stop);
