// The console of a command run in a test: its lines, kept in memory.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

// Takes the console's bytes while it lives, as a plain console that is
// no terminal; fails the write numbered failAt (from 1), when one is set.
class CapturedConsole final : public ConsoleSink {
 public:
  explicit CapturedConsole(int failWriteAt = 0) : failAt(failWriteAt) { ConsoleStartOn(this); }
  ~CapturedConsole() override { ConsoleStartOn(nullptr); }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  HostError Write(const std::string& bytes) override {
    if (++writes == failAt) return HostNoSpace;
    text += bytes;
    blocks.push_back(bytes);
    return HostOk;
  }
  // The lines written so far, the one not yet ended as well.
  std::vector<std::string> Lines() {
    ConsoleFinish();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  std::string text;
  std::vector<std::string> blocks;  // each write's bytes, as they came
  int writes = 0;

 private:
  int failAt;
};
