// The ways out of the program.
#pragma once

// Finishes the console and ends with the exit code.
[[noreturn]] void ProgramExit(int code);
// The I/O-error stop: "Runtime error N" and exit code N, N being the DOS
// error number of the failed operation.
[[noreturn]] void IoErrorStop(int error, bool writing);
