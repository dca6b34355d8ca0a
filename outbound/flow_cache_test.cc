#include "outbound/flow_cache.h"

#include <gtest/gtest.h>

#include "host/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/unit/temp_dir.h"

namespace {

// One run's kept texts serve every test, each with files of its own.
FlowTexts Texts;

FileFacts Stat(const std::string& path) {
  FileFacts facts;
  EXPECT_EQ(HostFileSystem().Stat(AsGiven, path, true, facts), HostOk) << path;
  return facts;
}

WantedText Wanted(const std::string& text) {
  WantedText wanted;
  PrepareWantedText(wanted, text);
  return wanted;
}

// A search as LOST makes it: the kept text, read anew unless it serves.
bool Holds(const std::string& path, const std::string& text) {
  FileFacts info = Stat(path);
  FlowText& kept = KeptFlowText(Texts, path);
  const WantedText wanted = Wanted(text);
  if (FlowTextServes(kept, info)) return FlowTextHolds(kept, wanted);
  bool holds = false;
  EXPECT_EQ(ReadFlowText(HostFileSystem(), Texts, path, kept, wanted, holds), HostOk) << path;
  return holds;
}

void SetModified(const std::string& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FlowCache, LinesAreSearchedWithoutRegardToCaseAndNeverAcrossLineEnds) {
  TempDir dir;
  const std::string flow = dir.path + "00640007.flo";
  dir.Write("00640007.flo", "#/out/0000fffe.mo0\n^/OUT/0000FFFD.TU1\r\n/out/a\r/out/b\x1a/out/0000fffc.we0\r\n");
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFE.MO0"));
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFD.TU1"));
  EXPECT_TRUE(Holds(flow, "/OUT/A"));
  EXPECT_FALSE(Holds(flow, "/OUT/A\n/OUT/B"));
  EXPECT_FALSE(Holds(flow, "/OUT/0000FFFC.WE0"));  // after the Ctrl-Z
}

// One wanted text made ready again for another path, as a run does for
// each bundle in turn, searches for that path alone.
TEST(FlowCache, AWantedTextMadeReadyAgainSearchesForTheNewPath) {
  FlowText text;
  text.lines = "#/OUT/0000FFFE.MO0\n^/OUT/0000FFFD.TU1\n";
  WantedText wanted;
  const struct {
    const char* path;
    bool holds;
  } cases[] = {{"/out/0000fffe.mo0", true},  {"/out/0000fffe.mo0", true},  {"/out/0000fffe.mo1", false},
               {"/out/0000fffd.tu1", true},  {"/out/0000ffff.tu1", false}, {"/out/0000fffd.tu", true},
               {"/out/0000fffd.tu1x", false}};
  for (const auto& c : cases) {
    PrepareWantedText(wanted, c.path);
    EXPECT_EQ(FlowTextHolds(text, wanted), c.holds) << c.path;
  }
}

// The search steps over the text: a line that holds the wanted text only
// after a near miss, at its very start or end, or in a text shorter than
// it, is judged as a plain search would.
TEST(FlowCache, SearchJudgesNearMissesAsAPlainSearch) {
  TempDir dir;
  const std::string flow = dir.path + "00640008.flo";
  dir.Write("00640008.flo", "#/OUT/OUT/0000FFFE.MO0X\n/OUT/0000FFF.MO0\nAABAAB\n/B/ABABC\nXYZ");
  struct Case {
    const char* wanted;
    bool holds;
  } cases[] = {
      {"/OUT/0000FFFE.MO0", true},
      {"/OUT/OUT/0000FFFE.MO0X", true},
      {"0000FFFE.MO0X", true},
      {"/OUT/0000FFFE.MO1", false},
      {"AAB", true},
      {"ABAAB", true},
      {"AABAABA", false},
      {"ABABC", true},
      {"ABABD", false},
      {"XYZ", true},
      {"XYZ!", false},
      {"Z", true},
      {"/OUT/0000FFF.MO0\nA", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Holds(flow, c.wanted), c.holds) << c.wanted;
    // The same from the kept text, which a second search answers from.
    EXPECT_EQ(Holds(flow, c.wanted), c.holds) << c.wanted;
  }
}

// Another program changes the flow file between two searches: by its size,
// by its time alone (same size), or by putting another file in its place.
TEST(FlowCache, AFileChangedBetweenSearchesIsReadAgain) {
  TempDir dir;
  const std::string flow = dir.path + "00640007.flo";
  dir.Write("00640007.flo", "#/out/0000fffe.mo0\r\n");
  SetModified(flow, 1767268800, 100);
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFE.MO0"));
  EXPECT_FALSE(Holds(flow, "/OUT/0000FFFD.MO0"));

  dir.Write("00640007.flo", "#/out/0000fffe.mo0\r\n#/out/0000fffd.mo0\r\n");
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFD.MO0"));

  dir.Write("00640007.flo", "#/out/0000fffe.mo0\r\n#/out/0000fffc.mo0\r\n");
  SetModified(flow, 1767268800, 200);
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFC.MO0"));
  EXPECT_FALSE(Holds(flow, "/OUT/0000FFFD.MO0"));

  dir.Write("other", "#/out/0000fffb.mo0\r\n#/out/0000fffc.mo0\r\n");
  SetModified(dir.path + "other", 1767268800, 200);
  ASSERT_EQ(rename((dir.path + "other").c_str(), flow.c_str()), 0);
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFB.MO0"));
}

// LOST's own append: the kept text still serves the file, unless the
// append found another file than the one read, or someone else wrote to
// it as well.
TEST(FlowCache, OwnAppendsKeepTheTextServing) {
  TempDir dir;
  const std::string flow = dir.path + "00640007.flo";
  dir.Write("00640007.flo", "#/out/0000fffe.mo0");
  EXPECT_FALSE(Holds(flow, "/OUT/0000FFFD.MO0"));

  FileFacts opened = Stat(flow);
  const std::string line = "\r\n#/out/0000fffd.mo0\r\n";
  { std::ofstream(flow, std::ios::app | std::ios::binary) << line; }
  FileFacts appended = Stat(flow);
  NoteFlowFileAppend(Texts, flow, opened, opened.size, static_cast<int64_t>(line.size()), appended);
  FlowText& text = KeptFlowText(Texts, flow);
  // The text serves the file with the new line, which it does not keep:
  // the run never looks for that bundle again.
  EXPECT_TRUE(FlowTextServes(text, appended));
  EXPECT_FALSE(FlowTextHolds(text, Wanted("/OUT/0000FFFD.MO0")));
  EXPECT_TRUE(FlowTextHolds(text, Wanted("/OUT/0000FFFE.MO0")));

  // Someone else's line went in with ours: nothing kept serves.
  opened = appended;
  { std::ofstream(flow, std::ios::app | std::ios::binary) << "#/out/0000fffc.mo0\r\n#/out/0000fffb.mo0\r\n"; }
  appended = Stat(flow);
  NoteFlowFileAppend(Texts, flow, opened, opened.size, 20, appended);
  EXPECT_FALSE(FlowTextServes(KeptFlowText(Texts, flow), appended));
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFC.MO0"));

  // A text that a Ctrl-Z ended is not known after an append that cut it.
  dir.Write("00640008.flo", "#/out/a\r\n\x1a");
  const std::string cut = dir.path + "00640008.flo";
  EXPECT_TRUE(Holds(cut, "/OUT/A"));
  opened = Stat(cut);
  ASSERT_EQ(truncate(cut.c_str(), opened.size - 1), 0);
  { std::ofstream(cut, std::ios::app | std::ios::binary) << "#/out/b\r\n"; }
  appended = Stat(cut);
  NoteFlowFileAppend(Texts, cut, opened, opened.size - 1, 9, appended);
  EXPECT_FALSE(FlowTextServes(KeptFlowText(Texts, cut), appended));
  EXPECT_TRUE(Holds(cut, "/OUT/B"));

  // A file that the append created or emptied is known whole.
  const std::string fresh = dir.path + "00640009.flo";
  dir.Write("00640009.flo", "");
  opened = Stat(fresh);
  { std::ofstream(fresh, std::ios::app | std::ios::binary) << "#/out/c\r\n"; }
  appended = Stat(fresh);
  NoteFlowFileAppend(Texts, fresh, opened, 0, 9, appended);
  EXPECT_TRUE(FlowTextServes(KeptFlowText(Texts, fresh), appended));
  EXPECT_FALSE(FlowTextHolds(KeptFlowText(Texts, fresh), Wanted("/OUT/C")));
}

// A file too large to keep is still searched whole, line by line, and read
// again by the next search; the kept texts together stay within their bound.
TEST(FlowCache, KeptTextsStayBounded) {
  TempDir dir;
  const std::string filler = "^/out/" + std::string(1000, 'x') + "\r\n";
  std::string big;
  while (big.size() <= KeptTextLimit + filler.size() * 16) big += filler;
  dir.Write("00640007.flo", big + "#/out/0000fffe.mo0\r\n");
  const std::string flow = dir.path + "00640007.flo";
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFE.MO0"));
  EXPECT_FALSE(FlowTextServes(KeptFlowText(Texts, flow), Stat(flow)));
  EXPECT_TRUE(Holds(flow, "/OUT/0000FFFE.MO0"));

  // Files each within the bound, but more of them than all kept texts
  // together may hold: every one is still searched right.
  const std::string medium = big.substr(0, KeptTextLimit / 2);
  for (int i = 0; i < static_cast<int>(2 * KeptTotalLimit / KeptTextLimit) + 2; ++i) {
    std::string name = "0064" + std::to_string(1000 + i) + ".flo";
    dir.Write(name, medium + "#/out/" + std::to_string(i) + ".mo0\r\n");
    EXPECT_TRUE(Holds(dir.path + name, "/OUT/" + std::to_string(i) + ".MO0")) << name;
    EXPECT_FALSE(Holds(dir.path + name, "/OUT/0000FFFE.MO0")) << name;
    EXPECT_LE(Texts.keptBytes, KeptTotalLimit);
  }
}

}  // namespace
