// Flow-file texts kept between the searches of LOST.
#include "outbound/flow_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "host/paths.h"
#include "outbound/text_file.h"

namespace {

void Identify(FlowText& text, const FileFacts& facts) {
  text.kept = true;
  text.identity = facts.identity;
  text.size = facts.size;
  text.modified = facts.modifiedNanoseconds;
}

void Forget(FlowTexts& texts, FlowText& text) {
  texts.keptBytes -= text.lines.size();
  const PString* path = text.path;
  text = FlowText{};
  text.path = path;
}

// Whether a kept text may grow by the bytes.
bool RoomFor(const FlowTexts& texts, const FlowText& text, size_t bytes) {
  return text.lines.size() + bytes <= KeptTextLimit && texts.keptBytes + bytes <= KeptTotalLimit;
}

// A line as the searches compare it, made where it is: upper-cased, as
// names are found in any case, with the separators of the program's paths.
void ToSearchedForm(PString& line) {
  UpperInPlace(line.data(), line.size());
  ToProgramSeparators(line);
}

// What Horspool's search steps by for each byte at the end of the window.
void PrepareSkips(std::string_view wanted, uint8_t* skip) {
  std::memset(skip, static_cast<int>(std::min<size_t>(wanted.size(), UINT8_MAX)), 256);
  for (size_t i = 0; i + 1 < wanted.size(); ++i) {
    skip[static_cast<unsigned char>(wanted[i])] = static_cast<uint8_t>(wanted.size() - 1 - i);
  }
}

// Whether the text holds the wanted text: Horspool's search, which steps
// over most of a text of paths at a time where std::string_view::find
// stops at every '/' of it. Texts longer than a step can tell go the
// plain way.
bool Holds(std::string_view text, std::string_view wanted, const uint8_t* skip) {
  const size_t size = wanted.size();
  if (size == 0 || size > UINT8_MAX || text.size() < size) return text.find(wanted) != std::string_view::npos;
  const char last = wanted[size - 1];
  for (size_t at = 0; at + size <= text.size();) {
    const char c = text[at + size - 1];
    if (c == last && std::memcmp(text.data() + at, wanted.data(), size - 1) == 0) return true;
    at += skip[static_cast<unsigned char>(c)];
  }
  return false;
}

}  // namespace

FlowText& KeptFlowText(FlowTexts& texts, const PString& path) {
  auto [found, added] = texts.byPath.try_emplace(path);
  if (added) found->second.path = &found->first;
  return found->second;
}

bool FlowTextServes(const FlowText& text, const FileFacts& facts) {
  return text.kept && text.identity == facts.identity && text.size == facts.size &&
         text.modified == facts.modifiedNanoseconds;
}

HostError ReadFlowText(FileSystem& fs, FlowTexts& texts, const PString& path, FlowText& text, const WantedText& wanted,
                       bool& holds, std::string* asRead, OpenFile directory, const PString& name) {
  Forget(texts, text);
  holds = false;
  TextFile file;
  if (HostError error = OpenTextFileIn(fs, directory, path, name, file)) return error;
  // A FIFO or a device holds no lines: its reads could wait or never end.
  if (!file.regular) file.atEnd = true;
  const bool lineCanHold = !wanted.text.empty() && wanted.text.find('\n') == PString::npos;
  PString line;
  bool got = true;
  bool found = false;
  bool keeping = true;
  for (;;) {
    if (HostError error = ReadTextLine(file, line, got)) {
      CloseTextFile(file);
      StopOnIoError(error, false, path);
    }
    if (!got) break;
    if (asRead != nullptr) {
      *asRead += line;
      *asRead += '\n';
    }
    ToSearchedForm(line);
    if (!found) found = lineCanHold && Holds(line, wanted.text, wanted.skip);
    if (keeping && !RoomFor(texts, text, line.size() + 1)) {
      // Too large to keep: read to its end all the same, for its faults.
      keeping = false;
      Forget(texts, text);
    }
    if (keeping) {
      text.lines += line;
      text.lines += '\n';
      texts.keptBytes += line.size() + 1;
    }
  }
  const bool ended = file.textEnded;
  if (HostError error = CloseTextFile(file)) StopOnIoError(error, false, path);
  holds = found;
  if (!keeping) return HostOk;
  text.lines.shrink_to_fit();
  text.ended = ended;
  // Kept with what the file was before the read: a change during the read
  // makes the next search read the file again.
  Identify(text, file.opened);
  return HostOk;
}

void PrepareWantedText(WantedText& wanted, const PString& text) {
  // The searches of one bundle ask for its path a few times in a row.
  if (!wanted.text.empty() && wanted.given == text) return;
  wanted.given = text;
  wanted.text = text;
  ToSearchedForm(wanted.text);
  PrepareSkips(wanted.text, wanted.skip);
}

bool FlowTextHolds(const FlowText& text, const WantedText& wanted) {
  if (wanted.text.empty() || wanted.text.find('\n') != PString::npos) return false;
  return Holds(text.lines, wanted.text, wanted.skip);
}

void NoteFlowFileAppend(FlowTexts& texts, const PString& path, const FileFacts& opened, int64_t keptSize,
                        int64_t written, const FileFacts& appended) {
  FlowText& text = KeptFlowText(texts, path);
  // The text before the append is known when the file was empty after
  // the cut, or when the kept text served the file as the append found it
  // (then no Ctrl-Z ended it, or the kept text would not hold the line).
  bool known = keptSize == 0 || (FlowTextServes(text, opened) && !text.ended);
  bool onlyOurs = appended.identity != FileIdentity{} && appended.identity == opened.identity &&
                  appended.size == keptSize + written;
  if (!known || !onlyOurs) {
    Forget(texts, text);
    return;
  }
  if (keptSize == 0) Forget(texts, text);
  Identify(text, appended);
}
