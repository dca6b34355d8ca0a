// The text of the flow files that LOST has searched, kept between searches
// so that a search does not read every flow file of its destination again.
//
// A kept text serves only while the file's identity, size and time of the
// last modification (to the nanosecond) are what they were when it was
// read; otherwise the file is read anew. What LOST itself appends is not
// added to the kept text, which serves the file with those lines all the
// same: a run handles each bundle once, so no later search of the run
// looks for a bundle that it attached, and the lines would only take room
// (a hub's fresh run appends tens of thousands).
// Kept texts are bounded: a text larger than KeptTextLimit is not kept,
// nor one that would take all kept texts past KeptTotalLimit; such a file
// is read anew by every search.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "host/file_system.h"
#include "text/text.h"

// A flow file's lines, upper-cased (and with '/' for '\\' where the host
// takes both), each followed by a line feed (which no line holds), and the
// file that they were read from.
struct FlowText {
  const PString* path = nullptr;  // the file's path, as the text is kept by
  bool kept = false;              // a text is kept, of the file below
  FileIdentity identity;
  int64_t size = 0;
  int64_t modified = 0;
  bool ended = false;  // a Ctrl-Z ended the text
  // The content stamp of the file's directory (see NameMatches) when the
  // text was last found to serve the file; the caller's to set.
  uint64_t confirmedAt = 0;
  std::string lines;
};

inline constexpr size_t KeptTextLimit = 1024 * 1024;
inline constexpr size_t KeptTotalLimit = 16 * 1024 * 1024;

// The kept texts of one run, by path.
struct FlowTexts {
  std::unordered_map<PString, FlowText> byPath;
  size_t keptBytes = 0;  // the lines of all kept texts together
};

// The kept text of a flow file; one that serves no file when none is kept.
// It stays where it is for the rest of the run.
FlowText& KeptFlowText(FlowTexts& texts, const PString& path);
// Whether the kept text is that of the file that a stat just described.
bool FlowTextServes(const FlowText& text, const FileFacts& facts);

// A wanted text made ready for the searches of several texts: what the
// search steps by is worked out once.
struct WantedText {
  PString given;  // as it was given
  PString text;   // upper-cased
  uint8_t skip[256] = {};
};
// Makes the text, upper-cased, the wanted one; one wanted already is kept
// as it is.
void PrepareWantedText(WantedText& wanted, const PString& text);
// Whether one of the lines holds the wanted text.
bool FlowTextHolds(const FlowText& text, const WantedText& wanted);

// Reads the file's text and keeps it, for the file as it was when opened,
// where it is small enough; holds tells whether one of its lines holds the
// wanted text (none when that is empty). Answers 0, or the failure to open
// the file, for the caller to weigh. A failure to read or close it is the
// I/O-error stop, naming the file. With asRead, the lines also go there as they
// were read, each followed by a line feed, whether the text is kept or not.
// With directory open, the file is opened as name inside it, the open
// directory of path (see OpenTextFileIn).
HostError ReadFlowText(FileSystem& fs, FlowTexts& texts, const PString& path, FlowText& text, const WantedText& wanted,
                       bool& holds, std::string* asRead = nullptr, OpenFile directory = AsGiven,
                       const PString& name = {});

// After LOST appended a line to the flow file: opened is the file as the
// append found it, keptSize its size after a Ctrl-Z cut, written the
// number of bytes appended, and appended the file after the append. The
// kept text goes on serving the file when it is known that nothing else
// changed it; otherwise it is dropped.
void NoteFlowFileAppend(FlowTexts& texts, const PString& path, const FileFacts& opened, int64_t keptSize,
                        int64_t written, const FileFacts& appended);
