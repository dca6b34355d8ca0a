#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outbound/text_file.h"
#include "tests/unit/temp_dir.h"

namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  TempDir dir;
  dir.Write("f.flo", bytes);
  TextFile file;
  EXPECT_EQ(OpenTextFile(dir.path + "f.flo", file), 0);
  std::vector<std::string> lines;
  PString line;
  bool got = true;
  while (got) {
    EXPECT_EQ(ReadTextLine(file, line, got), 0);
    if (got) lines.push_back(line);
  }
  EXPECT_EQ(CloseTextFile(file), 0);
  return lines;
}

using L = std::vector<std::string>;

TEST(TextFile, LineEnds) {
  EXPECT_EQ(Lines(""), L{});
  EXPECT_EQ(Lines("a\r\nb\r\n"), (L{"a", "b"}));
  EXPECT_EQ(Lines("a\nb\n"), (L{"a", "b"}));            // LF alone, as Unix tossers write
  EXPECT_EQ(Lines("a\rb\r"), (L{"a", "b"}));            // CR alone
  EXPECT_EQ(Lines("a\r\rb"), (L{"a", "", "b"}));
  EXPECT_EQ(Lines("a\n\r\nb"), (L{"a", "", "b"}));
  EXPECT_EQ(Lines("last line without end"), L{"last line without end"});
  EXPECT_EQ(Lines("\r\n"), L{""});
}

TEST(TextFile, CtrlZEndsTheText) {
  EXPECT_EQ(Lines("\x1a"), L{});
  EXPECT_EQ(Lines("a\r\n\x1a" "b\r\n"), L{"a"});
  EXPECT_EQ(Lines("ab\x1a" "cd\r\n"), L{"ab"});
}

TEST(TextFile, BinaryBytesStayInTheLine) {
  EXPECT_EQ(Lines(std::string("a\0b\xff\r\n", 6)), L{std::string("a\0b\xff", 4)});
}

TEST(TextFile, LongLinesAreNeverCut) {
  std::string longLine(1 << 20, 'x');
  EXPECT_EQ(Lines(longLine + "\r\nnext"), (L{longLine, "next"}));
  // A CR at the end of one read block and its LF at the start of the next.
  std::string first(64 * 1024 - 1, 'y');
  EXPECT_EQ(Lines(first + "\r\nz"), (L{first, "z"}));
}

TEST(TextFile, MissingFileFailsToOpen) {
  TempDir dir;
  TextFile file;
  EXPECT_NE(OpenTextFile(dir.path + "none.flo", file), 0);
}

TEST(TextFile, ReadingADirectoryFails) {
  TempDir dir;
  TextFile file;
  ASSERT_EQ(OpenTextFile(dir.path, file), 0);
  PString line;
  bool got = false;
  EXPECT_NE(ReadTextLine(file, line, got), 0);
  CloseTextFile(file);
}

}  // namespace
