#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/console_capture.h"

namespace {

std::string Joined(const std::vector<std::string>& blocks) {
  std::string all;
  for (const std::string& block : blocks) all += block;
  return all;
}

// Gathered lines go out whole, in blocks that a pipe takes in one piece,
// in their order, and all of them once the gathering ends; a line too long
// for a block goes alone. Without gathering each line is its own write.
TEST(ConsoleGather, LinesGoOutWholeInBlocksOfAPipesSize) {
  CapturedConsole sink;
  std::string expected;
  ConsoleWriteLine("before");
  ConsoleGatherLines(true);
  for (int k = 0; k < 200; ++k) {
    const PString line = "Lost bundle: " + std::to_string(k) + std::string(k % 90, 'x');
    SetTextColour(ColourError);
    ConsoleWrite(line.substr(0, 13));
    SetTextColour(ColourNormal);
    ConsoleWriteLine(line.substr(13));
    expected += line + "\n";
  }
  const std::string longLine(5000, 'y');
  ConsoleWriteLine(longLine);
  expected += longLine + "\n";
  ConsoleWriteLine("last");
  expected += "last\n";
  ConsoleGatherLines(false);
  ConsoleWriteLine("after");

  ASSERT_GE(sink.blocks.size(), 4u);
  EXPECT_EQ(sink.blocks.front(), "before\n");
  EXPECT_EQ(sink.blocks.back(), "after\n");
  const std::vector<std::string> gathered(sink.blocks.begin() + 1, sink.blocks.end() - 1);
  EXPECT_EQ(Joined(gathered), expected);
  EXPECT_LT(gathered.size(), 20u);
  for (const std::string& block : gathered) {
    EXPECT_EQ(block.back(), '\n');
    if (block != longLine + "\n") {
      EXPECT_LE(block.size(), 4096u);
    }
  }
}

// A block that cannot be written is the stop, as a line would be; lines
// still waiting when the program ends go out with its last words.
TEST(ConsoleGather, AFailedBlockStopsAndWhatWaitsGoesOutAtTheEnd) {
  {
    CapturedConsole sink(1);
    ConsoleGatherLines(true);
    EXPECT_THROW(
        {
          for (int k = 0; k < 100; ++k) ConsoleWriteLine(std::string(100, 'z'));
        },
        IoStop);
    ConsoleGatherLines(false);
  }
  CapturedConsole sink;
  ConsoleGatherLines(true);
  ConsoleWriteLine("waiting");
  ConsoleFinish();
  EXPECT_EQ(Joined(sink.blocks), "waiting\n");
}

}  // namespace
