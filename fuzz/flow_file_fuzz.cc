// The flow-file line reader over any file contents.
//
// The lines must come out as a plain splitter finds them: up to the first
// Ctrl-Z, split at CR LF, a lone CR or a lone LF, with no empty line after
// the last line end. So no line holds a CR, an LF or a Ctrl-Z, and the
// lines together never hold more than the file.
//
// Each input is read twice: once as a whole file, and once through a pipe
// that a second thread fills in small pieces, so that the reader's reads
// end inside the text wherever the input says: a CR LF pair or a Ctrl-Z
// then falls across two reads, as it does at the reader's block boundary
// in a large file. The first byte gives the length of the pieces (1 to 16
// bytes); after 64 pieces the rest follows in blocks of PIPE_BUF bytes.
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "outbound/text_file.h"

namespace {

constexpr int SmallPieces = 64;

MemoryFile Contents;

// The harness's own loops take no coverage: they only check.
#define UNCOVERED __attribute__((no_sanitize("coverage")))

UNCOVERED std::vector<PString> SplitLines(const PString& contents) {
  std::vector<PString> lines;
  size_t end = contents.find(CtrlZ);
  if (end == PString::npos) end = contents.size();
  size_t start = 0;
  while (start < end) {
    size_t stop = start;
    while (stop < end && contents[stop] != '\r' && contents[stop] != '\n') ++stop;
    lines.push_back(contents.substr(start, stop - start));
    if (stop == end) break;
    bool pair = contents[stop] == '\r' && stop + 1 < end && contents[stop + 1] == '\n';
    start = stop + (pair ? 2 : 1);
  }
  return lines;
}

UNCOVERED bool HoldsLineEnd(const PString& line) {
  for (char c : line) {
    if (c == '\r' || c == '\n' || c == CtrlZ) return true;
  }
  return false;
}

// Reads every line of the file at path and checks them against contents.
void CheckReader(const PString& path, const PString& contents) {
  TextFile file;
  Require(OpenTextFile(HostFileSystem(), path, file) == 0, "the file opens");

  std::vector<PString> lines;
  size_t total = 0;
  for (;;) {
    PString line;
    bool got = false;
    Require(ReadTextLine(file, line, got) == 0, "a line reads without error");
    if (!got) {
      Require(line.empty(), "no text comes with the end");
      break;
    }
    Require(!HoldsLineEnd(line), "a line holds no CR, LF or Ctrl-Z");
    total += line.size();
    Require(total <= contents.size(), "the lines hold no more than the file");
    lines.push_back(line);
  }
  PString line;
  bool got = true;
  Require(ReadTextLine(file, line, got) == 0 && !got, "the end stays the end");
  Require(CloseTextFile(file) == 0, "the file closes");

  size_t textEnd = contents.find(CtrlZ);
  if (textEnd != PString::npos) Require(total <= textEnd, "a Ctrl-Z ends the text");
  Require(lines == SplitLines(contents), "the lines are those of the plain splitter");
}

struct PipeFeed {
  int writeEnd = -1;
  PString contents;
  size_t pieceLength = 1;
  std::atomic<bool> readerDone{false};
};

// Writes the contents piece by piece, each one only when the reader has
// taken the one before, so that every read returns exactly one piece.
// Pieces of at most PIPE_BUF bytes are written whole.
void FeedPipe(PipeFeed& feed) {
  size_t offset = 0;
  for (int piece = 0; offset < feed.contents.size() && !feed.readerDone; ++piece) {
    size_t length = piece < SmallPieces ? feed.pieceLength : PIPE_BUF;
    if (length > feed.contents.size() - offset) length = feed.contents.size() - offset;
    ssize_t written = write(feed.writeEnd, feed.contents.data() + offset, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // the reader has closed the pipe
    offset += static_cast<size_t>(written);
    int pending = 1;
    while (!feed.readerDone && ioctl(feed.writeEnd, FIONREAD, &pending) == 0 && pending > 0) sched_yield();
  }
  close(feed.writeEnd);
}

void CheckPipedReader(const PString& contents, size_t pieceLength) {
  int ends[2];
  Require(pipe(ends) == 0, "a pipe can be made");
  PipeFeed feed;
  feed.writeEnd = ends[1];
  feed.contents = contents;
  feed.pieceLength = pieceLength;
  // The reader opens the pipe by path, while the writing end is open.
  PString path = "/proc/self/fd/" + std::to_string(ends[0]);
  std::thread writer(FeedPipe, std::ref(feed));
  CheckReader(path, contents);
  feed.readerDone = true;
  writer.join();
  close(ends[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Contents = CreateMemoryFile("flow_file_fuzz");
  // A write into a pipe whose reader has gone fails instead of killing.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PString input(reinterpret_cast<const char*>(data), size);
  FillMemoryFile(Contents, input.data(), input.size());
  CheckReader(Contents.path, input);
  if (size > 0) CheckPipedReader(input, 1 + (data[0] & 15));
  return 0;
}
