// Text files read line by line.
#include "outbound/text_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/paths.h"

namespace {

constexpr size_t ReadBlock = 64 * 1024;

// Makes sure that a byte is at hand unless the file is used up.
HostError FillBuffer(TextFile& file) {
  if (file.next < file.filled || file.atEnd) return HostOk;
  // Not cleared: only what a read puts in it is ever looked at.
  if (!file.buffer) file.buffer = std::make_unique_for_overwrite<char[]>(ReadBlock);
  size_t got = 0;
  HostError error = file.fs->Read(file.file, file.buffer.get(), ReadBlock, got);
  file.filled = error == 0 ? got : 0;
  file.next = 0;
  if (error != 0) return error;
  file.consumed += static_cast<int64_t>(got);
  // A plain file is used up when a read came short at the size that it had
  // when it was opened: another read would only answer nothing.
  if (got == 0 || (file.regular && got < ReadBlock && file.consumed >= file.opened.size)) file.atEnd = true;
  // A text this long is no text that the program reads: a file that never
  // ends, or one that is not what its name says.
  if (file.consumed > TextLimit) {
    file.filled = 0;
    return HostFailed;
  }
  return HostOk;
}

// The first byte from start on that ends a line or the text (LF, CR or
// Ctrl-Z), or end. Eight bytes at a time are passed over where none of
// them is one: a word holds a byte b where word ^ (b in every byte) holds
// a zero byte, which the borrow of its subtraction shows.
const char* LineStop(const char* start, const char* end) {
  constexpr uint64_t Ones = 0x0101010101010101ull;
  constexpr uint64_t Highs = 0x80 * Ones;
  const auto holdsZero = [](uint64_t word) { return ((word - Ones) & ~word & Highs) != 0; };
  const char* at = start;
  for (; end - at >= 8; at += 8) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    if (holdsZero(word ^ ('\n' * Ones)) || holdsZero(word ^ ('\r' * Ones)) || holdsZero(word ^ (CtrlZ * Ones))) break;
  }
  while (at != end && *at != '\n' && *at != '\r' && *at != CtrlZ) ++at;
  return at;
}

}  // namespace

TextFile::~TextFile() {
  CloseTextFile(*this);
}

namespace {

// Opens the file for reading: the path as given, or name inside the open
// directory, where the whole path is within the build's limit.
HostError OpenForReading(FileSystem& fs, OpenFile directory, const PString& path, const PString& name, OpenFile& file) {
  if (!directory.IsOpen()) return fs.Open(AsGiven, path, OpenMode::Read, file);
  if (PathTooLong(path)) return HostNotFound;
  return fs.Open(directory, name, OpenMode::Read, file);
}

}  // namespace

HostError OpenTextFileIn(FileSystem& fs, OpenFile directory, const PString& path, const PString& name, TextFile& file) {
  CloseTextFile(file);
  file.fs = &fs;
  file.filled = 0;
  file.next = 0;
  file.atEnd = false;
  file.textEnded = false;
  file.consumed = 0;
  file.regular = false;
  file.opened = FileFacts{};
  if (HostError error = OpenForReading(fs, directory, path, name, file.file)) return error;
  if (HostError error = fs.StatOpen(file.file, file.opened)) {
    CloseTextFile(file);
    return error;
  }
  file.regular = file.opened.IsRegular();
  return HostOk;
}

HostError ReadFileStartIn(FileSystem& fs, OpenFile directory, const PString& path, const PString& name, size_t limit,
                          PString& bytes, bool& regular) {
  bytes.clear();
  regular = false;
  ScopedFile opened(fs);
  if (HostError error = OpenForReading(fs, directory, path, name, opened.file)) return error;
  FileFacts facts;
  if (HostError error = fs.StatOpen(opened.file, facts)) return error;
  regular = facts.IsRegular();
  if (!regular) return HostOk;
  bytes.resize(limit);
  size_t have = 0;
  while (have < limit) {
    size_t got = 0;
    if (HostError error = fs.Read(opened.file, bytes.data() + have, limit - have, got)) {
      bytes.clear();
      return error;
    }
    if (got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return HostOk;
}

HostError OpenTextFile(FileSystem& fs, const PString& path, TextFile& file) {
  return OpenTextFileIn(fs, AsGiven, path, PString(), file);
}

HostError ReadTextLine(TextFile& file, PString& line, bool& got) {
  line.clear();
  got = false;
  if (file.textEnded) return HostOk;
  if (HostError error = FillBuffer(file)) return error;
  if (file.next == file.filled) return HostOk;
  if (file.buffer[file.next] == CtrlZ) {
    file.textEnded = true;
    return HostOk;
  }
  got = true;
  for (;;) {
    if (HostError error = FillBuffer(file)) return error;
    if (file.next == file.filled) return HostOk;
    // The line's characters in the buffer, up to its end or the buffer's.
    const char* const start = file.buffer.get() + file.next;
    const char* const end = file.buffer.get() + file.filled;
    const char* const stop = LineStop(start, end);
    if (line.size() < LineKept)
      line.append(start, std::min<size_t>(static_cast<size_t>(stop - start), LineKept - line.size()));
    file.next = static_cast<size_t>(stop - file.buffer.get());
    if (stop == end) continue;
    const char c = *stop;
    if (c == CtrlZ) return HostOk;  // left for the next call to see
    ++file.next;
    if (c == '\n') return HostOk;
    if (HostError error = FillBuffer(file)) return error;
    if (file.next < file.filled && file.buffer[file.next] == '\n') ++file.next;
    return HostOk;
  }
}

HostError CloseTextFile(TextFile& file) {
  if (!file.file.IsOpen()) return HostOk;
  return file.fs->Close(file.file);
}

HostError ReadFileStart(FileSystem& fs, const PString& path, size_t limit, PString& bytes, bool& regular) {
  return ReadFileStartIn(fs, AsGiven, path, PString(), limit, bytes, regular);
}
