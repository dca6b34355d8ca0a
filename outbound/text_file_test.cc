#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "host/file_system.h"

#include <string>
#include <vector>

#include "outbound/text_file.h"
#include "tests/unit/temp_dir.h"

namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  TempDir dir;
  dir.Write("f.flo", bytes);
  TextFile file;
  EXPECT_EQ(OpenTextFile(HostFileSystem(), dir.path + "f.flo", file), 0);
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
  EXPECT_EQ(Lines("a\nb\n"), (L{"a", "b"}));  // LF alone, as Unix tossers write
  EXPECT_EQ(Lines("a\rb\r"), (L{"a", "b"}));  // CR alone
  EXPECT_EQ(Lines("a\r\rb"), (L{"a", "", "b"}));
  EXPECT_EQ(Lines("a\n\r\nb"), (L{"a", "", "b"}));
  EXPECT_EQ(Lines("last line without end"), L{"last line without end"});
  EXPECT_EQ(Lines("\r\n"), L{""});
}

TEST(TextFile, CtrlZEndsTheText) {
  EXPECT_EQ(Lines("\x1a"), L{});
  EXPECT_EQ(Lines("a\r\n\x1a"
                  "b\r\n"),
            L{"a"});
  EXPECT_EQ(Lines("ab\x1a"
                  "cd\r\n"),
            L{"ab"});
}

// A line end or a Ctrl-Z at every place of the blocks that the line's
// bytes are scanned in, among bytes that differ from them by one bit.
TEST(TextFile, EndsAreFoundWhereverTheyFall) {
  const std::string filler = "\x8A\x8D\x9A\x0B\x0C\x1B\x2A\xFF\x0E";
  for (size_t length = 0; length < 20; ++length) {
    std::string first;
    for (size_t k = 0; k < length; ++k) first += filler[k % filler.size()];
    EXPECT_EQ(Lines(first + "\n" + filler), (L{first, filler})) << length;
    EXPECT_EQ(Lines(first + "\r" + filler), (L{first, filler})) << length;
    // A Ctrl-Z that starts a line leaves no line.
    EXPECT_EQ(Lines(first + "\x1a" + filler), length == 0 ? L{} : L{first}) << length;
  }
}

TEST(TextFile, BinaryBytesStayInTheLine) {
  EXPECT_EQ(Lines(std::string("a\0b\xff\r\n", 6)), L{std::string("a\0b\xff", 4)});
}

TEST(TextFile, LongLinesKeepTheirFirstPart) {
  std::string kept(LineKept, 'x');
  EXPECT_EQ(Lines(kept + "\r\nnext"), (L{kept, "next"}));
  // The rest of a longer line is read past, its line end and Ctrl-Z seen.
  EXPECT_EQ(Lines(kept + std::string(3 * LineKept, 'y') + "\r\nnext"), (L{kept, "next"}));
  EXPECT_EQ(Lines(kept + "z\x1a"
                         "after"),
            (L{kept}));
  // A CR at the end of one read block and its LF at the start of the next.
  std::string first(64 * 1024 - 1, 'y');
  EXPECT_EQ(Lines(first + "\r\nz"), (L{first, "z"}));
}

TEST(TextFile, TextPastTheLimitIsAReadFault) {
  TempDir dir;
  for (int64_t size : {TextLimit, TextLimit + 1}) {
    // Sparse: one line of NUL bytes that costs no disk.
    std::string path = dir.path + "big.flo";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    TextFile file;
    ASSERT_EQ(OpenTextFile(HostFileSystem(), path, file), 0);
    PString line;
    bool got = false;
    HostError error = ReadTextLine(file, line, got);
    EXPECT_EQ(error == HostOk, size == TextLimit) << size;
    EXPECT_LE(line.size(), LineKept);
    CloseTextFile(file);
  }
}

TEST(TextFile, MissingFileFailsToOpen) {
  TempDir dir;
  TextFile file;
  EXPECT_NE(OpenTextFile(HostFileSystem(), dir.path + "none.flo", file), 0);
}

// A FIFO without a writer would hold the open; the file says what it is,
// so that a flow-file search can pass over a FIFO or a device.
TEST(TextFile, OpensWithoutWaitingAndTellsWhatTheFileIs) {
  TempDir dir;
  dir.Write("f.flo", "a\r\n");
  ASSERT_EQ(mkfifo((dir.path + "fifo.flo").c_str(), 0644), 0);
  for (const std::string& path : {dir.path + "f.flo", dir.path, dir.path + "fifo.flo", std::string("/dev/zero")}) {
    TextFile file;
    ASSERT_EQ(OpenTextFile(HostFileSystem(), path, file), 0) << path;
    EXPECT_EQ(file.regular, path == dir.path + "f.flo") << path;
    EXPECT_EQ(CloseTextFile(file), 0);
  }
}

}  // namespace

namespace {

// A file that grew after it was opened is read to its end as the reads
// find it, and one that shrank to the end of what is there: the size at the
// open only spares the read that would answer nothing.
TEST(TextFile, ReadsToTheEndAsTheReadsFindIt) {
  for (const bool grows : {true, false}) {
    TempDir dir;
    dir.Write("f.flo", "a\nb\n");
    TextFile file;
    ASSERT_EQ(OpenTextFile(HostFileSystem(), dir.path + "f.flo", file), 0);
    dir.Write("f.flo", grows ? "a\nb\nc\n" : "a\n");
    L lines;
    PString line;
    bool got = true;
    while (got) {
      ASSERT_EQ(ReadTextLine(file, line, got), 0);
      if (got) lines.push_back(line);
    }
    EXPECT_EQ(lines, grows ? (L{"a", "b", "c"}) : L{"a"});
  }
}

}  // namespace
