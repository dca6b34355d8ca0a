// Text files read line by line.
#include "outbound/text_file.h"

#include "host/files.h"

namespace {

constexpr size_t ReadBlock = 64 * 1024;

// Makes sure that a byte is at hand unless the file is used up.
int FillBuffer(TextFile& file) {
  if (file.next < file.filled || file.atEnd) return 0;
  // Not cleared: only what a read puts in it is ever looked at.
  if (!file.buffer) file.buffer = std::make_unique_for_overwrite<char[]>(ReadBlock);
  size_t got = 0;
  int error = HostRead(file.fd, file.buffer.get(), ReadBlock, got);
  file.filled = error == 0 ? got : 0;
  file.next = 0;
  if (error != 0) return error;
  if (got == 0) file.atEnd = true;
  return 0;
}

}  // namespace

int OpenTextFile(const PString& path, TextFile& file) {
  file = TextFile{};
  return HostOpenRead(path, file.fd);
}

int ReadTextLine(TextFile& file, PString& line, bool& got) {
  line.clear();
  got = false;
  if (file.textEnded) return 0;
  if (int error = FillBuffer(file)) return error;
  if (file.next == file.filled) return 0;
  if (file.buffer[file.next] == CtrlZ) {
    file.textEnded = true;
    return 0;
  }
  got = true;
  for (;;) {
    if (int error = FillBuffer(file)) return error;
    if (file.next == file.filled) return 0;
    char c = file.buffer[file.next];
    if (c == CtrlZ) return 0;  // left for the next call to see
    ++file.next;
    if (c == '\n') return 0;
    if (c == '\r') {
      if (int error = FillBuffer(file)) return error;
      if (file.next < file.filled && file.buffer[file.next] == '\n') ++file.next;
      return 0;
    }
    line.push_back(c);
  }
}

int CloseTextFile(TextFile& file) {
  if (file.fd < 0) return 0;
  int error = HostClose(file.fd);
  file.fd = -1;
  return error;
}
