// The console: coloured lines on standard error. On a terminal the
// operations become control sequences; otherwise the console keeps the
// current line and writes only the lines that a terminal would have kept.
// An I/O error that ends a command is told here too: where it happens, it
// is raised; the command returns it, and the program stops with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Where the console's bytes go: standard error, unless a test takes them.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // Takes the whole block, or fails.
  virtual HostError Write(const std::string& bytes) = 0;
};

// Starts the console on standard error, as a terminal where it is one.
void ConsoleStartUp();
// Starts a plain console (no terminal, no colour) on the sink; nullptr
// goes back to standard error.
void ConsoleStartOn(ConsoleSink* sink);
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
// While gathering, a plain console keeps the lines it ends and writes them
// in blocks of whole lines that a pipe takes at once (4 KiB at most), so
// that a long list costs a few writes and no other writer's bytes come
// into one of its lines; a terminal gets each line as ever. Ending the
// gathering writes what waits.
void ConsoleGatherLines(bool gather);
// Starts a fresh line when the current one holds text.
void ConsoleEndPartialLine();
// A label in the normal colour and a path in white on a line: the
// outbound walked ("Outbound: "), the configuration read.
void SayPath(const PString& label, const PString& path);
inline void SayOutbound(const PString& path) {
  SayPath("Outbound: ", path);
}

// An I/O error that ends the program: the error, whether the operation
// wrote, and the file that it read or wrote (empty when there is none to
// name: the console, the standard output).
struct IoStop {
  HostError error = HostOk;
  bool writing = false;
  PString path;
};
// Raises the I/O-error stop where the failure is found; the command that
// runs catches it, lets go of what it holds and returns it. A failed
// console write raises it too.
[[noreturn]] void StopOnIoError(HostError error, bool writing, const PString& path = PString());
// Tells the stop: the file on a line of its own ("Can't read: PATH"), then
// "Runtime error N", N being the DOS error number of the failed operation
// and the exit code that the program ends with. Console writes that fail
// from here on are not told.
int ShowIoStop(const IoStop& stop);

// What a command did: whether something failed along the way, and the
// I/O error that stopped it, if one did.
struct CommandResult {
  bool failed = false;
  std::optional<IoStop> stop;
};
