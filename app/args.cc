// The command-argument parser: the "Command: " line with its memory note,
// the main address, up to three further arguments and the flavour.
#include "app/args.h"

#include <climits>

#include "app/build.h"
#include "app/console.h"
#include "app/entry.h"

const CharSet ArgDelims = MakeCharSet("\t ,)");
const CharSet FlavourLetters = MakeCharSet("CDFHIN");

CommandArgsRecord CommandArgs;

namespace {

// The slots that name files and directories keep the letters as typed;
// the address group, like every address text, is read upper-cased.
constexpr int GroupSlot = 3;

// Memory suffices when strictly more than the requirement and the reserve
// is free; the measure is taken as a signed 32-bit number.
bool MemorySuffices(int32_t requirement) {
  int64_t free = BuildFreeMemory();
  if (free > INT32_MAX) free = INT32_MAX;
  return free > static_cast<int64_t>(requirement) + MemoryReserve;
}

}  // namespace

bool ParseCommandArgs(size_t startPosition, int32_t requirement) {
  SetTextColour(ColourCommand);
  bool suffices = MemorySuffices(requirement);
  PString note = suffices ? " [" + FormatSize(requirement) + "bytes used]" : " [not enought memory]";
  CommandText += note;
  CommandTyped += note;
  ConsoleWriteLine("Command: " + CommandText);

  // Both texts differ only in letter case, so the same delimiters leave
  // both reading positions in step.
  size_t position = startPosition;
  size_t typedPosition = startPosition;
  CommandArgs.mainAkaText = NextToken(CommandText, position, ArgDelims);
  NextToken(CommandTyped, typedPosition, ArgDelims);
  if (ParseAddress(CommandArgs.mainAkaText, CommandArgs.mainAka, true) != 0) {
    FailWithUsage("invalid address: " + CommandArgs.mainAkaText);
  }

  for (PString& slot : CommandArgs.args) slot.clear();
  CommandArgs.argCount = 0;
  while (CommandArgs.argCount < ArgSlots && position >= 2 && position - 2 < CommandText.size() &&
         CommandText[position - 2] == ',') {
    ++CommandArgs.argCount;
    PString upper = NextToken(CommandText, position, ArgDelims);
    PString typed = NextToken(CommandTyped, typedPosition, ArgDelims);
    CommandArgs.args[CommandArgs.argCount] = CommandArgs.argCount == GroupSlot ? upper : typed;
  }

  CommandArgs.flavour = 'F';
  if (CommandArgs.argCount > 0) {
    const PString& last = CommandArgs.args[CommandArgs.argCount];
    if (!last.empty()) {
      char letter = UpperText(last.substr(0, 1))[0];
      if (InSet(FlavourLetters, letter)) CommandArgs.flavour = letter;
    }
  }
  return suffices;
}
