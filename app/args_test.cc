/*
 * Runs ReadCommandArgs over a table of LOST and VIEW parameters, each passed upper-cased and as
 * typed, and compares the address, its flags, the argument count, the slots and the flavour. The
 * texts carry the memory note behind the parameter, so the rows also show that a closing
 * parenthesis keeps the note out of the arguments.
 */
#include <gtest/gtest.h>

#include "app/args.h"

namespace {

struct Case {
  const char* typed;  // the parameter with its memory note
  AddressFlags flags;
  FidoAddress address;
  int argCount;
  const char* slots[3];
  char flavour;
};

TEST(CommandArgs, SlotsCountAndFlavour) {
  // Without that parenthesis the note is read on: "VIEW(2:450/1, [14,336 bytes used]" yields "[14"
  // and "336", and the blank after "336" ends the list at 2. A blank before a comma ends it too,
  // so " ,h" counts 0.
  const Case cases[] = {
      {"LOST(2:450/1) [- bytes used]", 0, {2, 450, 1, 0}, 0, {"", "", ""}, 'F'},
      {"LOST(2:450/1.5) [- bytes used]", 0, {2, 450, 1, 5}, 0, {"", "", ""}, 'F'},
      {"lost(2:450/1,hold) [- bytes used]", 0, {2, 450, 1, 0}, 1, {"hold", "", ""}, 'H'},
      {"LOST(2:450/1,x) [- bytes used]", 0, {2, 450, 1, 0}, 1, {"x", "", ""}, 'F'},
      {"LOST(2:450/1,) [- bytes used]", 0, {2, 450, 1, 0}, 1, {"", "", ""}, 'F'},
      {"LOST(2:450/1,H,C) [- bytes used]", 0, {2, 450, 1, 0}, 2, {"H", "C", ""}, 'C'},
      {"VIEW(2:450/1,Report.Txt) [14,336 bytes used]", 0, {2, 450, 1, 0}, 1, {"Report.Txt", "", ""}, 'F'},
      {"VIEW(2:450/1,A,B,C,D) [14,336 bytes used]", 0, {2, 450, 1, 0}, 3, {"A", "B", "C"}, 'C'},
      {"VIEW(2:450/1,r.txt,/var/tmail,2:*/*.* !2:5/*) [14,336 bytes used]",
       0,
       {2, 450, 1, 0},
       3,
       {"r.txt", "/var/tmail", "2:*/*.*"},
       'F'},
      {"VIEW(2:450/1,,,all) [14,336 bytes used]", 0, {2, 450, 1, 0}, 3, {"", "", "ALL"}, 'F'},
      {"VIEW(2:450/1, [14,336 bytes used]", 0, {2, 450, 1, 0}, 2, {"[14", "336", ""}, 'F'},
      {"LOST(2:450/?) [- bytes used]", BadNode, {2, 450, PartUpTo9, 0}, 0, {"", "", ""}, 'F'},
      {"LOST(\t2:450/1,\tn) [- bytes used]", 0, {2, 450, 1, 0}, 1, {"n", "", ""}, 'N'},
      {"LOST(2:450/1 ,h) [- bytes used]", 0, {2, 450, 1, 0}, 0, {"", "", ""}, 'F'},
  };
  for (const Case& c : cases) {
    CommandArgsRecord args;
    // Planted so that a slot the text does not fill must come back empty.
    args.args[2] = "left over";
    // Positions count from 1, so 6 is the character behind the five of "LOST(" or "VIEW(".
    EXPECT_EQ(ReadCommandArgs(UpperText(c.typed), c.typed, 6, args), c.flags) << c.typed;
    EXPECT_EQ(args.mainAka, c.address) << c.typed;
    EXPECT_EQ(args.argCount, c.argCount) << c.typed;
    for (int slot = 1; slot <= 3; ++slot) EXPECT_EQ(args.args[slot], c.slots[slot - 1]) << c.typed << " slot " << slot;
    EXPECT_EQ(args.flavour, c.flavour) << c.typed;
  }
}

}  // namespace
