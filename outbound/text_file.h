// Text files read line by line: a line ends at CR (an LF after it is
// skipped) or at a lone LF, and a Ctrl-Z ends the text.
//
// What is read is bounded whatever the file holds: a line gives at most
// its first LineKept bytes (the rest is read past), and a text that goes
// on past TextLimit bytes is a read fault.
#pragma once

#include <cstddef>
#include <memory>

#include "host/errors.h"
#include "host/file_system.h"
#include "text/text.h"

inline constexpr char CtrlZ = 26;
// No line that matters is longer than a path.
inline constexpr size_t LineKept = 64 * 1024;
inline constexpr int64_t TextLimit = 64 * 1024 * 1024;

struct TextFile {
  FileSystem* fs = nullptr;  // of the open file
  OpenFile file;
  std::unique_ptr<char[]> buffer;  // a read block, allocated on first use
  size_t filled = 0;               // bytes of the buffer that hold text
  size_t next = 0;
  bool atEnd = false;      // no more bytes in the file
  bool textEnded = false;  // a Ctrl-Z was met
  int64_t consumed = 0;    // bytes read from the file so far
  bool regular = false;    // a regular file: no FIFO, device or directory
  FileFacts opened;        // the file as it was when opened

  TextFile() = default;
  // Closed however the reading ends, a failure that stops the run included.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};

// Opens the file and looks at what it is (regular, opened): 0, or the failure
// (then nothing is open). The open never waits, whatever the file is.
HostError OpenTextFile(FileSystem& fs, const PString& path, TextFile& file);
// The same for the file at path, opened as name inside directory, the open
// directory of path: a walk that holds its directory open spares the host
// the lookup of the whole path. A path beyond the build's limit fails as
// it does above.
HostError OpenTextFileIn(FileSystem& fs, OpenFile directory, const PString& path, const PString& name, TextFile& file);
// got is false when the text is used up.
HostError ReadTextLine(TextFile& file, PString& line, bool& got);
HostError CloseTextFile(TextFile& file);

// The first limit bytes of a file, read whole up to there: a small file
// (a configuration, binkd's hold and try files). What is not a regular file
// holds none: regular is false then, and nothing is read, as its reads could
// wait or never end. 0, or the failure of the open or of a read.
HostError ReadFileStart(FileSystem& fs, const PString& path, size_t limit, PString& bytes, bool& regular);
// The same, with the file opened as name inside directory (see OpenTextFileIn).
HostError ReadFileStartIn(FileSystem& fs, OpenFile directory, const PString& path, const PString& name, size_t limit,
                          PString& bytes, bool& regular);
