// Text files read line by line: a line ends at CR (an LF after it is
// skipped) or at a lone LF, and a Ctrl-Z ends the text. Lines are never cut.
#pragma once

#include <cstddef>
#include <memory>

#include "host/errors.h"
#include "text/text.h"

inline constexpr char CtrlZ = 26;

struct TextFile {
  int fd = -1;
  std::unique_ptr<char[]> buffer;  // a read block, allocated on first use
  size_t filled = 0;               // bytes of the buffer that hold text
  size_t next = 0;
  bool atEnd = false;      // no more bytes in the file
  bool textEnded = false;  // a Ctrl-Z was met
};

HostError OpenTextFile(const PString& path, TextFile& file);
// got is false when the text is used up.
HostError ReadTextLine(TextFile& file, PString& line, bool& got);
HostError CloseTextFile(TextFile& file);

