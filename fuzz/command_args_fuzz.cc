// The argument reader of a command: the main address, the argument slots
// and the flavour, read from the upper-cased parameter and the parameter
// as typed, as the program reads "LOST(" and "VIEW(" parameters.
//
// The input is the parameter as typed.
#include <cstddef>
#include <cstdint>

#include "app/args.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t ArgumentStart = 6;

bool HoldsDelimiter(const PString& text) {
  for (char c : text) {
    if (InSet(ArgDelims, c)) return true;
  }
  return false;
}

// A record with something in every field, so that a field left over from
// an earlier command shows.
CommandArgsRecord StaleRecord() {
  CommandArgsRecord args;
  args.mainAka = {1, 2, 3, 4};
  args.mainAkaText = "stale";
  for (PString& slot : args.args) slot = "stale";
  args.argCount = 7;
  args.flavour = 'X';
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PString typed(reinterpret_cast<const char*>(data), size);
  PString upper = UpperText(typed);

  CommandArgsRecord args = StaleRecord();
  AddressFlags flags = ReadCommandArgs(upper, typed, ArgumentStart, args);

  FidoAddress again;
  Require(ParseAddress(args.mainAkaText, again, true) == flags, "the flags are those of the main address");
  Require(again == args.mainAka, "the main address is its text parsed");
  Require(args.mainAkaText == UpperText(args.mainAkaText), "the main address is read upper-cased");
  Require(!HoldsDelimiter(args.mainAkaText), "the main address text holds no delimiter");

  Require(args.argCount <= ArgSlots, "at most three argument slots are filled");
  Require(args.args[0].empty(), "slot 0 stays empty");
  for (int slot = args.argCount + 1; slot <= ArgSlots; ++slot) {
    Require(args.args[slot].empty(), "slots beyond the count are empty");
  }
  for (int slot = 1; slot <= args.argCount; ++slot) {
    Require(!HoldsDelimiter(args.args[slot]), "an argument holds no delimiter");
  }
  if (args.argCount >= 3) Require(args.args[3] == UpperText(args.args[3]), "the address group is upper-cased");

  // Read from the upper-cased text twice, the slots come out upper-cased:
  // the typed reading stays in step with the upper-cased one.
  CommandArgsRecord upperArgs = StaleRecord();
  Require(ReadCommandArgs(upper, upper, ArgumentStart, upperArgs) == flags, "the typed text does not change flags");
  Require(upperArgs.argCount == args.argCount && upperArgs.mainAkaText == args.mainAkaText,
          "the typed text does not change the count or the main address");
  for (int slot = 1; slot <= ArgSlots; ++slot) {
    Require(UpperText(args.args[slot]) == upperArgs.args[slot], "each typed slot is its upper-cased slot as typed");
  }
  if (!typed.empty() && typed.size() >= ArgumentStart - 1) {
    Require(args.args[1].empty() || typed.find(args.args[1], ArgumentStart - 1) != PString::npos,
            "the first argument comes from the parameter as typed");
  }

  const PString& last = args.args[args.argCount];
  char letter = args.argCount > 0 && !last.empty() ? UpperText(last.substr(0, 1))[0] : 'F';
  char expected = InSet(FlavourLetters, letter) ? letter : 'F';
  Require(args.flavour == expected, "the flavour is the first letter of the last argument, F by default");
  return 0;
}
