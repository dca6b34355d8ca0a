// The arguments of the command being handled.
#pragma once

#include <cstdint>

#include "fido/address.h"
#include "text/text.h"

inline constexpr int ArgSlots = 3;
inline constexpr int32_t MemoryReserve = 32767;

extern const CharSet ArgDelims;       // TAB, blank, ',', ')'
extern const CharSet FlavourLetters;  // C D F H I N

struct CommandArgsRecord {
  FidoAddress mainAka;
  PString mainAkaText;
  PString args[ArgSlots + 1];  // slots 1 to 3; slot 0 unused
  uint8_t argCount = 0;
  char flavour = 'F';
};

// Adds the memory note to the command's texts (upper-cased and as typed),
// writes the "Command: " line, reads the arguments and answers whether
// memory suffices. A main address left empty is defaultAka where there is
// one (the configuration's first address); a bad one ends the program.
bool ParseCommandArgs(PString& upper, PString& typed, size_t startPosition, int32_t requirement,
                      CommandArgsRecord& args, const FidoAddress* defaultAka = nullptr);

// Reads the main address, the argument slots and the flavour of a command
// text (upper case) and the same text as typed into args; answers the
// flags of the main address, 0 when it is good.
AddressFlags ReadCommandArgs(const PString& upper, const PString& typed, size_t startPosition, CommandArgsRecord& args);
