// The ways out of the program: only the entry ends it.
#pragma once

#include "console/console.h"

// Finishes the console and ends with the exit code.
[[noreturn]] void ProgramExit(int code);
// Tells the I/O-error stop and ends with its DOS error number.
[[noreturn]] void ProgramStop(const IoStop& stop);
// Says that memory ran out ("Not enough memory", light red) and ends with
// the code. The command that ran let go of its flag and its unfinished
// report as the shortage went up; the exit undoes what is left.
[[noreturn]] void ProgramOutOfMemory(int code);
