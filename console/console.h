// The console: coloured lines on standard error. On a terminal the
// operations become control sequences; otherwise the console keeps the
// current line and writes only the lines that a terminal would have kept.
// The ways out of the program finish the console, so they live here too.
#pragma once

#include <cstdint>

#include "host/errors.h"
#include "text/text.h"

// Text colours of the 16-colour palette, named by what is written in them.
inline constexpr int ColourBanner = 14;     // yellow
inline constexpr int ColourCredits = 11;    // light cyan
inline constexpr int ColourNormal = 7;      // light grey
inline constexpr int ColourHighlight = 15;  // white
inline constexpr int ColourError = 12;      // light red
inline constexpr int ColourCommand = 8;     // dark grey
inline constexpr int ColourSuccess = 10;    // light green
inline constexpr int ColourScan = 2;        // green

void ConsoleStartUp();
void SetTextColour(int colour);
void ClearScreen();
void ClearToLineEnd();
void ReturnToLineStart();
void ConsoleWrite(const PString& text);
void ConsoleWriteLine(const PString& text);
void ConsoleBackspace();
// Writes the next spinner character and a backspace; counts the step.
void AdvanceSpinner(uint8_t& spinnerCount);
// Writes an unfinished line and resets the terminal; the last console act.
void ConsoleFinish();
// Starts a fresh line when the current one holds text.
void ConsoleEndPartialLine();

// Finishes the console and ends with the exit code.
[[noreturn]] void ProgramExit(int code);
// The I/O-error stop: "Runtime error N" and exit code N, N being the DOS
// error number of the failed operation.
[[noreturn]] void IoErrorStop(HostError error, bool writing);
// The same stop for a failure on a file: first a line in light red names
// the operation and the file ("Can't read: PATH", "Can't write: PATH").
[[noreturn]] void FileErrorStop(HostError error, bool writing, const PString& path);
