// The console on standard error.
//
// Both modes keep the current line as a terminal would show it: written
// characters overwrite from the cursor, CR returns to column 1, a
// backspace steps left, clear-to-line-end cuts the rest. A terminal also
// gets each operation as it happens; plain mode writes a line only when
// the program ends it, so logs hold no progress lines and no escape bytes.
#include "console/console.h"

#include <string>

#include "host/console_io.h"
#include "host/process.h"
#include "text/cp437.h"

namespace {

struct ConsoleState {
  bool terminal = false;
  bool colour = false;
  bool failing = false;         // a write failed; the stop is under way
  ConsoleSink* sink = nullptr;  // nullptr: standard error
  std::string line;             // the current line, code page 437
  size_t column = 0;            // the cursor, counted from 0
  bool gathering = false;       // ended lines wait in gathered (plain mode)
  std::string gathered;         // whole lines, as they go out
};

// The most that a pipe takes in one write without another writer's bytes
// coming in between: PIPE_BUF on Linux.
constexpr size_t GatheredBytes = 4096;

ConsoleState Console;

// SGR foreground codes of the 16-colour palette.
const int AnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 39, 90, 94, 92, 96, 91, 95, 93, 97};

const char ResetSequence[] = "\x1b[0m";

// The glyphs that the text screen shows for the control codes 0 to 31 and
// 127: a text that holds them (a typed parameter, a file name) is shown,
// never obeyed.
const char* const ControlGlyphs[32] = {" ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
                                       "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
                                       "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
                                       "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC"};

std::string ShowText(const std::string& text) {
  // Printable ASCII, as most lines are, shows as it is.
  size_t plain = 0;
  while (plain < text.size() && static_cast<unsigned char>(text[plain] - 0x20) < 0x5F) ++plain;
  if (plain == text.size()) return text;
  std::string shown;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    shown += Cp437ToUtf8(std::string_view(text).substr(start, i - start));
    shown += c == 0x7F ? "\u2302" : ControlGlyphs[c];
    start = i + 1;
  }
  shown += Cp437ToUtf8(std::string_view(text).substr(start));
  return shown;
}

HostError Put(const std::string& bytes) {
  return Console.sink != nullptr ? Console.sink->Write(bytes) : HostWriteStandardError(bytes.data(), bytes.size());
}

void Emit(const std::string& bytes) {
  if (bytes.empty()) return;
  HostError error = Put(bytes);
  if (error != HostOk && !Console.failing) {
    Console.failing = true;
    StopOnIoError(error, true);
  }
}

void SendGathered() {
  std::string bytes;
  bytes.swap(Console.gathered);
  Emit(bytes);
}

void PutText(const PString& text) {
  // At the line's end, as a rule: the text goes on the line at once.
  if (Console.column == Console.line.size()) {
    Console.line += text;
    Console.column += text.size();
    return;
  }
  for (char c : text) {
    if (Console.column < Console.line.size()) {
      Console.line[Console.column] = c;
    } else {
      Console.line.push_back(c);
    }
    ++Console.column;
  }
}

}  // namespace

void ConsoleStartUp() {
  Console.terminal = HostConsoleIsTerminal();
  Console.colour = Console.terminal && !HostNoColour();
  if (Console.terminal) HostSetExitSequence(ResetSequence);
}

void ConsoleStartOn(ConsoleSink* sink) {
  Console = ConsoleState{};
  Console.sink = sink;
}

void SetTextColour(int colour) {
  if (!Console.colour) return;
  Emit("\x1b[" + std::to_string(AnsiForeground[colour & 15]) + "m");
}

void ClearScreen() {
  Console.line.clear();
  Console.column = 0;
  if (Console.terminal) Emit("\x1b[2J\x1b[H");
}

void ClearToLineEnd() {
  if (Console.column < Console.line.size()) Console.line.resize(Console.column);
  if (Console.terminal) Emit("\x1b[K");
}

void ReturnToLineStart() {
  Console.column = 0;
  if (Console.terminal) Emit("\r");
}

void ConsoleWrite(const PString& text) {
  PutText(text);
  if (Console.terminal) Emit(ShowText(text));
}

void ConsoleWriteLine(const PString& text) {
  PutText(text);
  // The line counts as ended only once its end is out: when the write
  // fails, the stop still finds the line open and ends it.
  std::string ended = ShowText(Console.terminal ? text : Console.line);
  ended += '\n';
  const bool gathered = Console.gathering && !Console.terminal;
  if (gathered && Console.gathered.size() + ended.size() > GatheredBytes) SendGathered();
  // A line too long for a block goes alone.
  if (gathered && ended.size() <= GatheredBytes) {
    Console.gathered += ended;
  } else {
    Emit(ended);
  }
  Console.line.clear();
  Console.column = 0;
}

void ConsoleGatherLines(bool gather) {
  Console.gathering = gather;
  if (!gather) SendGathered();
}

void ConsoleBackspace() {
  if (Console.column > 0) --Console.column;
  if (Console.terminal) Emit("\b");
}

void AdvanceSpinner(uint8_t& spinnerCount) {
  static const char Spinner[] = "|/-\\";
  ConsoleWrite(PString(1, Spinner[(spinnerCount / 8) % 4]));
  ConsoleBackspace();
  ++spinnerCount;
}

void ConsoleEndPartialLine() {
  if (!Console.line.empty()) ConsoleWriteLine("");
}

void ConsoleFinish() {
  if (!Console.gathered.empty()) {
    Console.gathering = false;
    // Output is ending; a failure here has nowhere left to be told.
    Put(Console.gathered);
    Console.gathered.clear();
  }
  if (!Console.terminal && !Console.line.empty()) {
    std::string finished = ShowText(Console.line) + "\n";
    Console.line.clear();
    Console.column = 0;
    // Output is ending; a failure here has nowhere left to be told.
    Put(finished);
  }
}

void StopOnIoError(HostError error, bool writing, const PString& path) {
  throw IoStop{error, writing, path};
}

int ShowIoStop(const IoStop& stop) {
  Console.failing = true;
  ConsoleGatherLines(false);
  ConsoleEndPartialLine();
  if (!stop.path.empty()) {
    SetTextColour(ColourError);
    ConsoleWriteLine((stop.writing ? "Can't write: " : "Can't read: ") + stop.path);
  }
  ConsoleWriteLine("Runtime error " + std::to_string(HostDosError(stop.error, stop.writing)));
  return HostDosError(stop.error, stop.writing);
}

void SayPath(const PString& label, const PString& path) {
  SetTextColour(ColourNormal);
  ConsoleWrite(label);
  SetTextColour(ColourHighlight);
  ConsoleWriteLine(path);
}
