#include "report/check.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/file_system_memory.h"
#include "host/process.h"
#include "outbound/flow_cache.h"
#include "outbound/lost.h"
#include "tests/unit/bundles.h"
#include "tests/unit/console_capture.h"
#include "text/dos_time.h"

namespace {

constexpr int64_t Second = 1000000000;
constexpr int64_t Day = 24 * 3600;
const FidoAddress Main{2, 100, 5, 0};
const std::vector<ZoneOutbound> Outbound{{"/out/", 2, 2, true, "/out/"}};

using Tree = std::map<std::string, std::string>;

// Files made at a time (Unix seconds), by default now.
void Put(MemoryFileSystem& fs, const Tree& tree, int64_t time = HostUnixTime()) {
  fs.SetTime(time * Second);
  for (const auto& [path, bytes] : tree) fs.AddFile(path, bytes);
}

// A time as the findings show it, to the minute, in local time.
std::string Minute(int64_t time) {
  return PackedTimeText(PackDosTime(time)).substr(0, 16);
}

CheckRequest Request(const std::string& report = "") {
  CheckRequest request;
  request.mainAka = Main;
  request.reportName = report;
  request.program = "kelva";
  request.version = "1.01";
  return request;
}

struct CheckOutcome {
  std::vector<std::string> said;
  CommandResult result;
};

CheckOutcome RunCheck(MemoryFileSystem& fs, const std::string& report = "") {
  CapturedConsole console;
  CheckOutcome outcome;
  outcome.result = Check(fs, Outbound, Request(report));
  outcome.said = console.Lines();
  return outcome;
}

// One of each finding, and nothing else: the lines said, the report, and
// not a byte changed.
TEST(Check, FindsEachKindAndChangesNothing) {
  MemoryFileSystem fs;
  const int64_t now = HostUnixTime();
  const int64_t holdUntil = now + 3 * Day;
  Put(fs, {
              {"/out/0000fffe.mo0", "lost"},
              {"/out/5f3a2b1c.su0", Archive("zip", {{"5f3a2b1c.pkt", Packet(3, 100, 9, 0, 80)}})},
              {"/out/00640003.flo", "#/out/gone.mo1\r\nECHO is off.\r\n"},
              {"/out/00640004.clo", "~/out/sent.mo1\n"},
              {"/out/00640006.nlo", "/out/any\n"},
              {"/out/hello.pkt", "x"},
              {"/out/00640008.hut", "x"},
              {"/out/00640009.hld", std::to_string(holdUntil)},
              {"/out/0064000a.try", std::string("\x01\x00\x03\x00\x0c"
                                                "Connect fail",
                                                17)},
              {"/out/0064000c.flo", "/files/secret.zip\n"},
              {"/files/secret.zip", "x"},
              {"/out/any", "x"},
              {"/out/0064000d.clo", "^/out/twice.zip\n"},
              {"/out/0064000d.flo", "#/out/twice.zip\n"},
              {"/out/twice.zip", "x"},
          });
  Put(fs, {{"/out/ziAb12Cd", ""}}, now - 2 * Day);
  fs.SetOwner("/files/secret.zip", 0, 0);
  fs.SetFilePermissions("/files/secret.zip", 0600);
  Put(fs, {{"/out/0064000b.bsy", ""}}, now - 2 * Day);
  Put(fs, {{"/out/0000fffd.tu0", ""}}, now - 40 * Day);
  const std::map<std::string, std::string> before = [&] {
    std::map<std::string, std::string> files;
    for (const std::string& path : fs.Paths()) files[path] = path.back() == '/' ? "" : fs.FileText(path);
    return files;
  }();

  const CheckOutcome outcome = RunCheck(fs, "/report.json");
  const struct {
    const char* label;
    const char* kind;
    const char* link;  // null for none
    const char* path;  // null for none
    std::string text;
  } expected[] = {
      {"Left-over", "left-over", nullptr, "/out/0000fffd.tu0",
       "/out/0000fffd.tu0, empty since " + Minute(now - 40 * Day)},
      {"Lost bundle", "lost-bundle", "2:100/7", "/out/0000fffe.mo0",
       "/out/0000fffe.mo0 for 100/7, LOST adds #/out/0000fffe.mo0 to /out/00640007.flo"},
      {"Lost bundle", "lost-bundle", "3:100/9", "/out/5f3a2b1c.su0",
       "/out/5f3a2b1c.su0 for 3:100/9, LOST adds ^/out/5f3a2b1c.su0 to /out.003/00640009.flo"},
      {"No zone outbound", "other-zone", nullptr, "/out.003/", "/out.003/"},
      {"Missing file", "missing-file", "2:100/3", "/out/gone.mo1", "/out/gone.mo1, line 1 of /out/00640003.flo"},
      {"Unusable line", "unusable-line", "2:100/3", "/out/00640003.flo", "/out/00640003.flo, line 2: \"ECHO is off.\""},
      {"Unusable line", "unusable-line", "2:100/4", "/out/00640004.clo", "/out/00640004.clo, sent lines only"},
      {"Unread flow file", "unread-flow-file", "2:100/6", "/out/00640006.nlo", "/out/00640006.nlo"},
      {"Held", "held", "2:100/9", "/out/00640009.hld", "2:100/9 until " + Minute(holdUntil)},
      {"Failed tries", "failed-tries", "2:100/10", "/out/0064000a.try", "2:100/10, 3, last: Connect fail"},
      {"Stale busy flag", "stale-flag", "2:100/11", "/out/0064000b.bsy",
       "/out/0064000b.bsy, of " + Minute(now - 2 * Day)},
      {"Out of reach", "out-of-reach", "2:100/12", "/files/secret.zip", "/files/secret.zip, the mailer cannot read it"},
      {"Listed twice", "listed-twice", "2:100/13", "/out/twice.zip",
       "/out/twice.zip, line 1 of /out/0064000d.clo and line 1 of /out/0064000d.flo: the mailer sends it twice"},
      {"Unsent netmail", "unsent-netmail", nullptr, "/out/hello.pkt", "/out/hello.pkt"},
      {"Temporary file", "temporary-file", nullptr, "/out/ziAb12Cd", "/out/ziAb12Cd, empty, 2 days old"},
      {"Hold only", "hold-only", "2:100/8", nullptr, "2:100/8"},
  };
  std::vector<std::string> lines;
  std::string json = "{\n  \"program\": \"kelva\",\n  \"version\": \"1.01\",\n  \"findings\": [";
  const auto quoted = [](const char* text) { return text ? "\"" + std::string(text) + "\"" : std::string("null"); };
  for (const auto& finding : expected) {
    lines.push_back(std::string(finding.label) + ": " + finding.text);
    json += std::string(lines.size() == 1 ? "\n" : ",\n") + "    {\"kind\": \"" + finding.kind +
            "\", \"link\": " + quoted(finding.link) + ", \"path\": " + quoted(finding.path) + ", \"text\": \"";
    for (char c : finding.text) json += c == '"' ? std::string("\\\"") : std::string(1, c);
    json += "\"}";
  }
  json += "\n  ]\n}\n";
  EXPECT_EQ(outcome.said, lines);
  EXPECT_EQ(fs.FileText("/report.json"), json);
  EXPECT_TRUE(outcome.result.failed);
  EXPECT_FALSE(outcome.result.stop.has_value());

  for (const auto& [path, bytes] : before) {
    ASSERT_TRUE(fs.Exists(path)) << path;
    if (path.back() != '/') {
      EXPECT_EQ(fs.FileText(path), bytes) << path;
    }
  }
  EXPECT_EQ(fs.Paths().size(), before.size() + 1);  // the report
}

TEST(Check, AnOutboundWhoseMailWillGoFindsNothing) {
  MemoryFileSystem fs;
  Put(fs, {
              {"/out/0000fffe.mo0", "listed"},
              {"/out/0000fffd.tu0", ""},  // cut after sending, to be filled again
              {"/out/00640007.flo", "#/out/0000fffe.mo0\r\n~/out/sent\r\n\r\n"},
              {"/out/00640007.bsy", ""},  // a session going on
              {"/out/00640008.hlo", "/out/0000fffe.mo0\n"},
              {"/out/00640008.cut", "x"},
              {"/out/00640009.hld", "1000"},                                  // a hold that ended
              {"/out/0064000a.try", std::string("\x02\x00\x00\x00\x00", 5)},  // no failed tries
          });
  const CheckOutcome outcome = RunCheck(fs);
  EXPECT_EQ(outcome.said, std::vector<std::string>{});
  EXPECT_FALSE(outcome.result.failed);
}

// Given binkd's configuration, the nodes with mail that binkd has no way
// to call: no node line names one in the domain of the outbound that holds
// its mail (a lost bundle's once LOST attaches it), and no defnode line
// gives hosts. A point calls its boss, and hold mail waits for the link's
// call anyway.
TEST(Check, NamesTheNodesThatBinkdHasNoWayToCall) {
  MemoryFileSystem fs;
  Put(fs, {
              {"/files/f.txt", "x"},
              {"/out/0000ffff.mo0", "lost"},                         // for 100/6, no node line
              {"/out/00640001.flo", "/files/f.txt\n"},               // a node line
              {"/out/00640002.flo", "/files/f.txt\n"},               // none
              {"/out/00640003.hlo", "/files/f.txt\n"},               // hold mail only
              {"/out/00640004.hlo", "/files/f.txt\n"},               // hold mail, and crash netmail
              {"/out/00640004.cut", "x"},                            //
              {"/out/00640007.flo", "/files/f.txt\n"},               // a node line of another domain
              {"/out/00640009.pnt/00000007.flo", "/files/f.txt\n"},  // a point
              {"/out/0064000a.flo", ""},                             // nothing waits
              {"/oth/00010002.flo", "/files/f.txt\n"},
              {"/oth/00010003.flo", "/files/f.txt\n"},
          });
  const std::vector<ZoneOutbound> outbounds{{"/out/", 2, 2, true, "/out/", "fidonet"},
                                            {"/oth/", 99, 99, true, "/oth/", "othernet"}};
  CheckRequest request = Request();
  request.akas = {Main, {99, 1, 1, 0}};
  request.binkdNodes = {{{2, 100, 1, 0}, "fidonet"}, {{2, 100, 7, 0}, "othernet"}, {{99, 1, 2, 0}, "OtherNet"}};
  const auto named = [&](bool configured, bool defaultNodeCalls) {
    request.binkdConfigured = configured;
    request.binkdDefaultNodeCalls = defaultNodeCalls;
    CapturedConsole console;
    Check(fs, outbounds, request);
    std::vector<std::string> lines;
    for (const std::string& line : console.Lines()) {
      if (line.rfind("No node line: ", 0) == 0 || line.rfind("Hold only: ", 0) == 0) lines.push_back(line);
    }
    return lines;
  };
  const std::string never = ", nor a defnode line with hosts: binkd never calls it";
  EXPECT_EQ(named(true, false), (std::vector<std::string>{
                                    "Hold only: 2:100/3", "No node line: 2:100/2@fidonet" + never,
                                    "No node line: 2:100/4@fidonet" + never, "No node line: 2:100/7@fidonet" + never,
                                    "No node line: 2:100/6@fidonet" + never, "No node line: 99:1/3@othernet" + never}));
  EXPECT_EQ(named(true, true), std::vector<std::string>{"Hold only: 2:100/3"});
  EXPECT_EQ(named(false, false), std::vector<std::string>{"Hold only: 2:100/3"});
}

TEST(Check, ReadsFlowLinesAsMailersDo) {
  const struct {
    const char* line;
    FlowLine kind;
    const char* path;
    char marker;
  } cases[] = {
      {"", FlowLine::Empty, "", 0},
      {"~/out/0000fffe.mo0", FlowLine::Sent, "", 0},
      {"/out/file", FlowLine::Path, "/out/file", 0},
      {"#/out/0000fffe.mo0", FlowLine::Path, "/out/0000fffe.mo0", '#'},
      {"^/out/0000fffe.mo0", FlowLine::Path, "/out/0000fffe.mo0", '^'},
      {"-/out/0000fffe.mo0", FlowLine::Path, "/out/0000fffe.mo0", '-'},
      {"@/out/file", FlowLine::Path, "/out/file", '@'},
#ifdef _WIN32
      {"#\\out\\file", FlowLine::Path, "/out/file", '#'},  // as Windows programs write it
#else
      {"#\\out\\file", FlowLine::Path, "\\out\\file", '#'},  // a name of its own
#endif
      {"#", FlowLine::Unusable, "", 0},
      {".", FlowLine::Unusable, "", 0},
      {"ECHO is off.", FlowLine::Unusable, "", 0},
      {"^ECHO IS OFF.", FlowLine::Unusable, "", 0},
      {" /out/file", FlowLine::Unusable, "", 0},
      {"#\t/out/file", FlowLine::Unusable, "", 0},
  };
  for (const auto& c : cases) {
    PString path;
    char marker = 'x';
    EXPECT_EQ(ReadFlowLine(c.line, path, marker), c.kind) << c.line;
    if (c.kind == FlowLine::Path) {
      EXPECT_EQ(path, c.path) << c.line;
      EXPECT_EQ(marker, c.marker) << c.line;
    }
  }
}

// A flow file is read to its end whatever its size: one that LOST's
// searches keep is read with them, a larger one a line at a time.
TEST(Check, ReadsAFlowFileOfAnySizeToItsEnd) {
  for (const size_t lines : {size_t{3}, KeptTextLimit / 10}) {
    MemoryFileSystem fs;
    std::string text;
    for (size_t k = 0; k + 2 < lines; ++k) text += "/out/there.zip\r\n";
    text += "ECHO is off.\r\n/out/gone.zip\r\n";
    Put(fs, {{"/out/00640007.flo", text}, {"/out/there.zip", "x"}});
    const std::string count = std::to_string(lines);
    // Each line after the first that names there.zip is told of as well.
    std::vector<std::string> said;
    size_t listedTwice = 0;
    for (const std::string& line : RunCheck(fs).said) {
      if (line.starts_with("Listed twice: /out/there.zip, lines 1 and ")) {
        ++listedTwice;
      } else {
        said.push_back(line);
      }
    }
    EXPECT_EQ(listedTwice, lines - 3) << lines << " lines";
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Unusable line: /out/00640007.flo, line " + std::to_string(lines - 1) + ": \"ECHO is off.\"",
                        "Missing file: /out/gone.zip, line " + count + " of /out/00640007.flo",
                    }))
        << lines << " lines";
  }
}

// What the outbound's owner, whom the mailer runs as, cannot do: read a
// file it sends, cut a file of a # line, delete one of a ^ line, mark a
// flow file, use a directory. The group and the others count as the
// permission bits say.
TEST(Check, WhatTheMailerCannotReach) {
  constexpr uint32_t Root = 0;
  constexpr uint32_t Other = 2000;
  const uint32_t User = MemoryFileSystem::User;
  const struct {
    const char* what;
    const char* line;       // of /out/00640007.flo
    const char* file;       // that it names, or a file of /out/
    uint32_t permissions;   // of file
    uint32_t owner, group;  // of file
    const char* said;       // "" for nothing
  } cases[] = {
      {"a root file the mailer cannot read", "/files/a.zip", "/files/a.zip", 0600, Root, Root,
       "Out of reach: /files/a.zip, the mailer cannot read it"},
      {"the group may read", "/files/a.zip", "/files/a.zip", 0640, Root, User, ""},
      {"the others may read", "/files/a.zip", "/files/a.zip", 0604, Other, Other, ""},
      {"a # line's file that cannot be cut", "#/files/a.zip", "/files/a.zip", 0444, User, User,
       "Out of reach: /files/a.zip, the mailer cannot cut it"},
      {"a ^ line's file in a directory the mailer may not change", "^/ro/a.zip", "/ro/", 0755, Root, Root,
       "Out of reach: /ro/a.zip, the mailer cannot delete it"},
      {"a flow file the mailer cannot mark", "/files/a.zip", "/out/00640007.flo", 0444, User, User,
       "Out of reach: /out/00640007.flo, the mailer cannot write it"},
      {"a point directory the mailer cannot use", "/files/a.zip", "/out/00640005.pnt/", 0700, Root, Root,
       "Out of reach: /out/00640005.pnt/, the mailer cannot use it"},
      {"netmail the mailer cannot read", "/files/a.zip", "/out/00640009.out", 0600, Root, Root,
       "Out of reach: /out/00640009.out, the mailer cannot read it"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    Put(fs, {{"/out/00640007.flo", std::string(c.line) + "\n"},
             {"/files/a.zip", "x"},
             {"/ro/a.zip", "x"},
             {"/out/00640009.out", "x"},
             {"/out/00640005.pnt/00000001.flo", "/files/a.zip\n"}});
    fs.SetOwner(c.file, c.owner, c.group);
    fs.SetFilePermissions(c.file, c.permissions);
    const CheckOutcome outcome = RunCheck(fs);
    std::vector<std::string> reach;
    for (const std::string& line : outcome.said) {
      if (line.starts_with("Out of reach: ")) reach.push_back(line);
    }
    EXPECT_EQ(reach, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{}) << c.what;
  }
}

// A file that two lines of one destination's flow files name, whatever
// their flavours, letter case and markers, is sent twice; sent lines,
// missing files and other destinations' lines do not count.
TEST(Check, TellsOfAFileThatTwoLinesList) {
  const std::string twice = ": the mailer sends it twice";
  const struct {
    const char* what;
    Tree flows;
    std::vector<std::string> said;  // the Listed twice findings
  } cases[] = {
      {"two lines of one flow file",
       {{"/out/00640007.flo", "#/out/b.mo0\n/out/other\n^/out/b.mo0\n"}},
       {"/out/b.mo0, lines 1 and 3 of /out/00640007.flo" + twice}},
      {"the flow files of two flavours",
       {{"/out/00640007.flo", "#/out/b.mo0\n"}, {"/out/00640007.clo", "^/out/b.mo0\n"}},
       {"/out/b.mo0, line 1 of /out/00640007.clo and line 1 of /out/00640007.flo" + twice}},
      {"names of either letter case",
       {{"/out/00640007.FLO", "#/out/b.mo0\n"}, {"/out/00640007.hlo", "/out/b.mo0\n"}},
       {"/out/b.mo0, line 1 of /out/00640007.FLO and line 1 of /out/00640007.hlo" + twice}},
      {"a point's flow files",
       {{"/out/00640005.pnt/00000001.dlo", "/out/b.mo0\n"}, {"/out/00640005.pnt/00000001.ilo", "/out/b.mo0\n"}},
       {"/out/b.mo0, line 1 of /out/00640005.pnt/00000001.dlo and line 1 of /out/00640005.pnt/00000001.ilo" + twice}},
      {"three lines: each after the first",
       {{"/out/00640007.flo", "/out/b.mo0\n/out/b.mo0\n"}, {"/out/00640007.clo", "/out/b.mo0\n"}},
       {"/out/b.mo0, line 1 of /out/00640007.clo and line 1 of /out/00640007.flo" + twice,
        "/out/b.mo0, line 1 of /out/00640007.clo and line 2 of /out/00640007.flo" + twice}},
      {"a line marked sent", {{"/out/00640007.flo", "~/out/b.mo0\n/out/b.mo0\n"}}, {}},
      {"a point and its boss",
       {{"/out/00640005.pnt/00000001.flo", "/out/b.mo0\n"}, {"/out/00640005.flo", "/out/b.mo0\n"}},
       {}},
      {"two links", {{"/out/00640007.flo", "/out/b.mo0\n"}, {"/out/00640008.flo", "/out/b.mo0\n"}}, {}},
      {"a file that is not there", {{"/out/00640007.flo", "/out/gone\n/out/gone\n"}}, {}},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    Put(fs, c.flows);
    Put(fs, {{"/out/b.mo0", "bundle"}, {"/out/other", "x"}});
    std::vector<std::string> said;
    for (const std::string& line : RunCheck(fs).said) {
      if (line.starts_with("Listed twice: ")) said.push_back(line.substr(14));
    }
    EXPECT_EQ(said, c.said) << c.what;
  }
}

// What an archiver leaves in the outbound is named with its age; names
// that only look alike are not, nor what is no plain file. (The packets
// that a tosser leaves have long names, which this build does not see:
// the end-to-end tests show them.)
TEST(Check, TellsOfWhatAnArchiverLeft) {
  const int64_t now = HostUnixTime();
  const struct {
    const char* path;
    std::string bytes;
    int64_t age;
    const char* said;  // "" for nothing
  } cases[] = {
      {"/out/zi3kQ9aB", "PK", 2 * Day, "Temporary file: /out/zi3kQ9aB, 2 days old"},
      {"/out/ZI3KQ9AB", "", 59 * 60, "Temporary file: /out/ZI3KQ9AB, empty, 59 minutes old"},
      {"/out/00640005.pnt/zi000001", "PK", 30 * 3600, "Temporary file: /out/00640005.pnt/zi000001, 30 hours old"},
      {"/out/zi000002", "PK", 90, "Temporary file: /out/zi000002, 1 minute old"},
      {"/out/zi000003", "PK", 10, "Temporary file: /out/zi000003, less than a minute old"},
      {"/out/zi3kQ9aB.tmp", "PK", 90, ""},
      {"/out/zi3kQ9a", "PK", Day, ""},
      {"/out/zi3k_9aB", "PK", Day, ""},
      {"/out/zi3kQ9aB/file", "", Day, ""},  // a directory of that name
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    Put(fs, {{c.path, c.bytes}, {"/out/00640005.pnt/.keep", ""}}, now - c.age);
    const CheckOutcome outcome = RunCheck(fs);
    EXPECT_EQ(outcome.said, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{}) << c.path;
    EXPECT_EQ(outcome.result.failed, *c.said != '\0') << c.path;
  }
}

// A random outbound: bundles of a few links, some listed by flow files of
// any flavour, some empty, some links busy, and a point of the main
// address in its point directory. Bundles are named by the difference
// from the main address, 100/5.
Tree RandomTree(std::mt19937& random) {
  Tree tree;
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* flavours = "fchdi";
  for (int node = 1; node <= 5; ++node) {
    // Node 5 stands for the point 100/5.1.
    const bool point = node == 5;
    const std::string directory = point ? "/out/00640005.pnt/" : "/out/";
    char base[16];
    char stem[16];
    snprintf(base, sizeof base, "%08x", point ? 1 : 0x640000 + node);
    snprintf(stem, sizeof stem, "%08x", point ? 0xFFFF : 5 - node);
    std::string listed;
    for (int k = 0; k < 1 + pick(4); ++k) {
      const std::string path = directory + stem + (k % 2 ? ".tu" : ".mo") + std::to_string(k);
      tree[path] = pick(5) == 0 ? "" : "bundle";
      if (pick(2) == 0) listed += "#" + path + "\n";
    }
    if (!listed.empty()) tree[directory + base + "." + flavours[pick(5)] + "lo"] = listed;
    if (pick(4) == 0) tree[directory + base + ".bsy"] = "";
  }
  // Bundles named by a time stamp, each placed by the packet inside: for
  // one of the links, or for zone 3, whose outbound LOST makes.
  for (int k = 0; k < pick(3); ++k) {
    const uint16_t zone = pick(3) == 0 ? 3 : 2;
    const uint16_t node = static_cast<uint16_t>(1 + pick(4));
    char name[32];
    snprintf(name, sizeof name, "/out/5f3a2b%02x.su%d", pick(256), k);
    tree[name] = Archive("zip", {{"5f3a2b1c.pkt", Packet(zone, 100, node, 0, 80)}});
  }
  return tree;
}

// What LOST does to a tree is what CHECK said that it would do, line for
// line, on trees made at random: CHECK's lost bundles as it says them, and
// the plans of LOST's run that changes nothing as it keeps them.
TEST(Check, LostDoesWhatCheckSaid) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const Tree tree = RandomTree(random);
    MemoryFileSystem fs;
    Put(fs, tree);
    std::vector<LostPlan> plans;
    LostRequest request;
    request.mainAka = Main;
    std::vector<std::string> checked;
    {
      CapturedConsole quiet;
      ASSERT_FALSE(PlanLostBundles(fs, Outbound, request, plans).failed);
      Check(fs, Outbound, Request());
      checked = quiet.Lines();
    }
    std::set<std::string> planned;
    std::set<std::string> busy;
    for (const LostPlan& plan : plans) {
      if (plan.action == LostAction::Attach) planned.insert(plan.flowFile + " " + plan.line);
      if (plan.action == LostAction::Busy) busy.insert(plan.bundle);
    }
    // "Lost bundle: BUNDLE for LINK, LOST adds LINE to FLOW" or "..., busy: FLAG".
    std::set<std::string> said;
    std::set<std::string> saidBusy;
    for (const std::string& line : checked) {
      if (!line.starts_with("Lost bundle: ")) continue;
      const size_t adds = line.find(", LOST adds ");
      if (adds != std::string::npos) {
        const std::string rest = line.substr(adds + 12);
        const size_t to = rest.find(" to ");
        said.insert(rest.substr(to + 4) + " " + rest.substr(0, to));
      } else if (line.find(", busy: ") != std::string::npos) {
        saidBusy.insert(line.substr(13, line.find(" for ") - 13));
      }
    }
    EXPECT_EQ(said, planned) << "round " << round;
    EXPECT_EQ(saidBusy, busy) << "round " << round;

    CapturedConsole console;
    ReattachLostBundles(fs, Outbound, request);
    std::set<std::string> appended;
    for (const std::string& path : fs.Paths()) {
      if (path.back() == '/' || path.size() < 4 || path.substr(path.size() - 2) != "lo") continue;
      const std::string before = tree.count(path) ? tree.at(path) : "";
      const std::string after = fs.FileText(path);
      ASSERT_EQ(after.substr(0, before.size()), before) << path;
      std::string added = after.substr(before.size());
      for (size_t end; (end = added.find('\n')) != std::string::npos; added.erase(0, end + 1)) {
        appended.insert(path + " " + added.substr(0, end));
      }
    }
    EXPECT_EQ(appended, planned) << "round " << round;
    size_t busyLines = 0;
    for (const std::string& line : console.Lines()) busyLines += line.ends_with(", busy");
    EXPECT_EQ(busyLines, busy.size()) << "round " << round;
  }
}

}  // namespace
