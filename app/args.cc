// The command-argument parser: the "Command: " line with its memory note,
// the main address, up to three further arguments and the flavour.
#include "app/args.h"

#include <climits>

#include "app/usage.h"
#include "console/console.h"
#include "host/process.h"

const CharSet ArgDelims = MakeCharSet("\t ,)");
const CharSet FlavourLetters = MakeCharSet("CDFHIN");

namespace {

// The slots that name files and directories keep the letters as typed;
// the address group, like every address text, is read upper-cased.
constexpr int GroupSlot = 3;

// Memory suffices when strictly more than the requirement and the reserve
// is free; the measure is taken as a signed 32-bit number.
bool MemorySuffices(int32_t requirement) {
  int64_t free = HostFreeMemory();
  if (free > INT32_MAX) free = INT32_MAX;
  return free > static_cast<int64_t>(requirement) + MemoryReserve;
}

}  // namespace

AddressFlags ReadCommandArgs(const PString& upper, const PString& typed, size_t startPosition,
                             CommandArgsRecord& args) {
  // Both texts differ only in letter case, so the same delimiters leave
  // both reading positions in step.
  size_t position = startPosition;
  size_t typedPosition = startPosition;
  args.mainAkaText = NextToken(upper, position, ArgDelims);
  NextToken(typed, typedPosition, ArgDelims);
  AddressFlags flags = ParseAddress(args.mainAkaText, args.mainAka, true);

  for (PString& slot : args.args) slot.clear();
  args.argCount = 0;
  while (args.argCount < ArgSlots && position >= 2 && position - 2 < upper.size() && upper[position - 2] == ',') {
    ++args.argCount;
    PString upperToken = NextToken(upper, position, ArgDelims);
    PString typedToken = NextToken(typed, typedPosition, ArgDelims);
    args.args[args.argCount] = args.argCount == GroupSlot ? upperToken : typedToken;
  }

  args.flavour = 'F';
  if (args.argCount > 0) {
    const PString& last = args.args[args.argCount];
    if (!last.empty()) {
      char letter = UpperText(last.substr(0, 1))[0];
      if (InSet(FlavourLetters, letter)) args.flavour = letter;
    }
  }
  return flags;
}

bool ParseCommandArgs(PString& upper, PString& typed, size_t startPosition, int32_t requirement,
                      CommandArgsRecord& args, const FidoAddress* defaultAka) {
  SetTextColour(ColourCommand);
  bool suffices = MemorySuffices(requirement);
  PString note = suffices ? " [" + FormatSize(requirement) + "bytes used]" : " [not enought memory]";
  // The arguments are read before the note is added: they end where the
  // parameter ends, even without its closing parenthesis.
  AddressFlags flags = ReadCommandArgs(upper, typed, startPosition, args);
  if (flags != 0 && args.mainAkaText.empty() && defaultAka != nullptr) {
    args.mainAka = *defaultAka;
    flags = 0;
  }
  upper += note;
  typed += note;
  ConsoleWriteLine("Command: " + upper);
  if (flags != 0) FailWithUsage("invalid address: " + args.mainAkaText);
  return suffices;
}
