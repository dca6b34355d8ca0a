#include "outbound/lost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/file_system_fault.h"
#include "host/file_system_memory.h"
#include "host/process.h"
#include "tests/unit/bundles.h"
#include "tests/unit/console_capture.h"
#include "tests/unit/temp_dir.h"
#include "text/dos_time.h"

namespace {

constexpr int64_t Second = 1000000000;
const FidoAddress Main{2, 100, 5, 0};
// The outbound of the tests, named on the console before the command.
const std::vector<ZoneOutbound> Outbound{{"/out/", 2, 2, true, "/out/"}};

LostRequest Request(char flavour = 'F') {
  LostRequest request;
  request.mainAka = Main;
  request.flavour = flavour;
  return request;
}

using Tree = std::map<std::string, std::string>;

// A run of LOST over /out/ of a tree in memory: what it said and what it
// left.
struct LostOutcome {
  std::vector<std::string> said;  // the lines after the command's own
  CommandResult result;
  Tree after;
};

Tree Files(MemoryFileSystem& fs) {
  Tree files;
  for (const std::string& path : fs.Paths()) {
    if (path.back() != '/' && path.find(" -> ") == std::string::npos) files[path] = fs.FileText(path);
  }
  return files;
}

LostOutcome RunLost(MemoryFileSystem& fs, char flavour = 'F') {
  CapturedConsole console;
  LostOutcome outcome;
  outcome.result = ReattachLostBundles(fs, Outbound, Request(flavour));
  outcome.said = console.Lines();
  outcome.after = Files(fs);
  EXPECT_FALSE(fs.HoldsFlag());
  EXPECT_EQ(fs.OpenFiles(), 0u);
  return outcome;
}

// A tree whose files were made just now: busy flags of it are fresh.
void Build(MemoryFileSystem& fs, const Tree& tree) {
  fs.SetTime(HostUnixTime() * Second);
  for (const auto& [path, bytes] : tree) fs.AddFile(path, bytes);
}

struct LostCase {
  const char* what;
  Tree tree;
  char flavour;
  std::vector<std::string> said;
  Tree changed;  // files that the run wrote, with what they hold after it
  bool failed;
};

const std::string Zip = Archive("zip", {{"5f3a2b1c.pkt", Packet(2, 100, 9, 2, 80)}});
// The same ZIP up to its central directory, its packet whole: cut short, or
// still being written.
const std::string CutZip = Zip.substr(0, Zip.find(std::string("PK\x01\x02", 4)));

const LostCase Cases[] = {
    {"a new flow file of the flavour, in lower case",
     {{"/out/0000fffe.mo0", "x"}},
     'F',
     {"Found: 0000FFFE.MO0 for 100/7, creating Flo, done"},
     {{"/out/00640007.flo", "#/out/0000fffe.mo0\n"}},
     false},
    {"a bundle that a flow file of another flavour lists",
     {{"/out/0000fffc.mo0", "x"}, {"/out/00640009.hlo", "#/out/0000fffc.mo0\r\n"}},
     'F',
     {},
     {},
     false},
    {"the line ends as the text's last line; a Ctrl-Z at the end is cut",
     {{"/out/0000fffe.mo0", "x"}, {"/out/00640007.FLO", "#/old/one\r\n^/old/two\r\n\x1a"}},
     'F',
     {"Found: 0000FFFE.MO0 for 100/7, creating Flo, done"},
     {{"/out/00640007.FLO", "#/old/one\r\n^/old/two\r\n#/out/0000fffe.mo0\r\n"}},
     false},
    {"a last line without a line end gets one",
     {{"/out/0000fffe.mo0", "x"}, {"/out/00640007.flo", "#/old/one\n/old/two"}},
     'F',
     {"Found: 0000FFFE.MO0 for 100/7, creating Flo, done"},
     {{"/out/00640007.flo", "#/old/one\n/old/two\n#/out/0000fffe.mo0\n"}},
     false},
    {"a busy destination is left alone",
     {{"/out/0000fffe.mo0", "x"}, {"/out/00640007.bsy", ""}},
     'F',
     {"Found: 0000FFFE.MO0 for 100/7, busy"},
     {},
     false},
    {"the flavour asked for",
     {{"/out/0000fffe.mo0", "x"}, {"/out/00640008.HLO", "/x\r\n"}, {"/out/0000fffd.mo0", "y"}},
     'H',
     {"Found: 0000FFFD.MO0 for 100/8, creating Hlo, done", "Found: 0000FFFE.MO0 for 100/7, creating Hlo, done"},
     {{"/out/00640007.hlo", "#/out/0000fffe.mo0\n"}, {"/out/00640008.HLO", "/x\r\n#/out/0000fffd.mo0\r\n"}},
     false},
    {"the bundles of one destination under one flag, into one flow file",
     {{"/out/0000fffe.mo0", "x"}, {"/out/0000fffe.tu1", "y"}},
     'F',
     {"Found: 0000FFFE.MO0 for 100/7, creating Flo, done", "Found: 0000FFFE.TU1 for 100/7, creating Flo, done"},
     {{"/out/00640007.flo", "#/out/0000fffe.mo0\n#/out/0000fffe.tu1\n"}},
     false},
    {"a bundle in a point directory",
     {{"/out/00640005.pnt/0000ffff.tu1", "x"}, {"/out/00640005.pnt/00000001.flo", "/no/line/end"}},
     'F',
     {"Found: 0000FFFF.TU1 for 100/5.1, creating Flo, done"},
     {{"/out/00640005.pnt/00000001.flo", "/no/line/end\n#/out/00640005.pnt/0000ffff.tu1\n"}},
     false},
    {"a point bundle placed by its packet makes the point directory",
     {{"/out/5f3a2b1c.su0", Zip}},
     'F',
     {"Found: 5F3A2B1C.SU0 for 100/9.2, creating Flo, done"},
     {{"/out/00640009.pnt/00000002.flo", "^/out/5f3a2b1c.su0\n"}},
     false},
    {"an empty bundle is passed over", {{"/out/0000fffe.mo0", ""}}, 'F', {}, {}, false},
    {"a ZIP without its end record is not attached, whatever its name",
     {{"/out/0000fffe.mo0", CutZip}, {"/out/5f3a2b1c.su0", CutZip}},
     'F',
     {"Found: 0000FFFE.MO0 for 100/7, damaged archive, error",
      "Found: 5F3A2B1C.SU0 for 41258/54505, damaged archive, error"},
     {},
     true},
};

class LostCases : public testing::TestWithParam<LostCase> {};

TEST_P(LostCases, SaysAndWrites) {
  const LostCase& c = GetParam();
  MemoryFileSystem fs;
  Build(fs, c.tree);
  const LostOutcome outcome = RunLost(fs, c.flavour);
  EXPECT_EQ(outcome.said, c.said);
  Tree expected = c.tree;
  for (const auto& [path, bytes] : c.changed) expected[path] = bytes;
  EXPECT_EQ(outcome.after, expected);
  EXPECT_EQ(outcome.result.failed, c.failed);
  EXPECT_FALSE(outcome.result.stop.has_value());
}

INSTANTIATE_TEST_SUITE_P(Lost, LostCases, testing::ValuesIn(Cases), [](const auto& param) {
  std::string name;
  for (const char* c = param.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
});

#ifdef _WIN32
// A Windows tosser names its bundles with backslashes, in any letter case:
// such lines list them, whether read from the file (the first bundle) or
// found in the text kept of it (the second).
TEST(Lost, LinesWithBackslashesListTheirBundles) {
  MemoryFileSystem fs;
  Build(fs, {{"/out/0000fffe.mo0", "x"},
             {"/out/0000fffe.tu1", "y"},
             {"/out/00640007.flo", "#\\out\\0000fffe.mo0\r\n^\\OUT/0000FFFE.TU1\r\n"}});
  const LostOutcome outcome = RunLost(fs);
  EXPECT_EQ(outcome.said, std::vector<std::string>{});
  EXPECT_FALSE(outcome.result.failed);
}
#endif

// A flag that a mailer left half a day ago is named with its time, and the
// run fails so that whoever watches it hears of the stuck link.
TEST(Lost, StaleFlagIsSaidWithItsTime) {
  MemoryFileSystem fs;
  Build(fs, {{"/out/0000fffe.mo0", "x"}});
  const int64_t made = HostUnixTime() - 13 * 3600;
  fs.AddFile("/out/00640007.bsy", "", made * Second);
  const LostOutcome outcome = RunLost(fs);
  EXPECT_EQ(outcome.said, std::vector<std::string>{"Found: 0000FFFE.MO0 for 100/7, busy, flag of " +
                                                   PackedTimeText(PackDosTime(made)).substr(0, 16)});
  EXPECT_TRUE(outcome.result.failed);
  EXPECT_EQ(outcome.after.count("/out/00640007.flo"), 0u);
}

// A symbolic link in the place of the flow file leads nowhere that LOST
// writes: the bundle is an error, and what the link names stays as it was.
TEST(Lost, LinkInPlaceOfTheFlowFileIsRefused) {
  MemoryFileSystem fs;
  Build(fs, {{"/out/0000fffe.mo0", "x"}, {"/elsewhere/file", "kept"}});
  fs.AddLink("/out/00640007.flo", "/elsewhere/file");
  const LostOutcome outcome = RunLost(fs);
  EXPECT_EQ(outcome.said, std::vector<std::string>{
                              "Found: 0000FFFE.MO0 for 100/7, creating Flo, error (flow file is a symbolic link)"});
  EXPECT_TRUE(outcome.result.failed);
  EXPECT_EQ(fs.FileText("/elsewhere/file"), "kept");
}

// A flow file of another user than its directory's owner and root is not
// the mailer's: nothing is written to it, and the verdict says why.
TEST(Lost, FlowFileOfAnotherUserIsRefused) {
  struct Case {
    uint32_t owner;
    const char* said;
  };
  const Case cases[] = {
      {MemoryFileSystem::User, "Found: 0000FFFE.MO0 for 100/7, creating Flo, done"},
      {0, "Found: 0000FFFE.MO0 for 100/7, creating Flo, done"},
      {4242, "Found: 0000FFFE.MO0 for 100/7, creating Flo, error (flow file owned by user 4242)"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem fs;
    Build(fs, {{"/out/0000fffe.mo0", "x"}, {"/out/00640007.flo", "#/other\n"}});
    fs.SetOwner("/out/00640007.flo", c.owner, c.owner);
    const LostOutcome outcome = RunLost(fs);
    EXPECT_EQ(outcome.said, std::vector<std::string>{c.said}) << c.owner;
    EXPECT_EQ(outcome.result.failed, c.owner == 4242) << c.owner;
    if (c.owner == 4242) {
      EXPECT_EQ(fs.FileText("/out/00640007.flo"), "#/other\n");
    }
  }
}

// The operations of a clean run over the tree.
std::vector<FileOp> CleanOperations(const Tree& tree) {
  MemoryFileSystem fs;
  Build(fs, tree);
  FaultFileSystem counting(fs);
  CapturedConsole console;
  ReattachLostBundles(counting, Outbound, Request());
  return counting.Operations();
}

// The number of the operation of the kind, the first after the one given
// (counted from 1), or the last of them.
int64_t OperationOf(const std::vector<FileOp>& operations, FileOp op, int64_t after = 0, bool last = false) {
  int64_t found = 0;
  for (size_t k = static_cast<size_t>(after); k < operations.size(); ++k) {
    if (operations[k] != op) continue;
    found = static_cast<int64_t>(k + 1);
    if (!last) break;
  }
  return found;
}

// The bundles of one destination are attached under one flag however many
// of them are looked at before they are attached: more than a batch of
// them, after another destination's, take no second flag.
TEST(Lost, OneFlagForADestinationsBundlesPastABatch) {
  Tree tree;
  const std::string marks = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int k = 0; k < 5; ++k) tree["/out/0000fffd.mo" + marks.substr(static_cast<size_t>(k), 1)] = "x";
  int many = 0;
  for (const char* day : {"mo", "tu", "we"}) {
    for (char mark : marks) {
      tree["/out/0000fffe." + std::string(day) + mark] = "x";
      ++many;
    }
  }
  ASSERT_GT(many, 64);
  const std::vector<FileOp> operations = CleanOperations(tree);
  // Each destination's flag is dropped once; nothing else is removed.
  EXPECT_EQ(std::count(operations.begin(), operations.end(), FileOp::Remove), 2);
  MemoryFileSystem fs;
  Build(fs, tree);
  const LostOutcome outcome = RunLost(fs);
  const std::string attached = outcome.after.at("/out/00640007.flo");
  EXPECT_EQ(std::count(attached.begin(), attached.end(), '\n'), many);
  EXPECT_EQ(outcome.said.size(), static_cast<size_t>(many + 5));
}

// A bundle that the mailer sent, cut or removed after LOST read it and
// before LOST took the flag is left alone, on the disk as in memory; one
// that nothing touched is attached, and its destination's second bundle
// under the same flag. The second is attached in either case.
TEST(Lost, BundleChangedBeforeTheFlagIsLeftAlone) {
  const struct {
    const char* what;
    void (*disk)(const std::string& bundle);
    void (*memory)(MemoryFileSystem& fs, const std::string& bundle);
    bool attached;
  } cases[] = {
      {"untouched", [](const std::string&) {}, [](MemoryFileSystem&, const std::string&) {}, true},
      {"cut to nothing", [](const std::string& bundle) { std::filesystem::resize_file(bundle, 0); },
       [](MemoryFileSystem& fs, const std::string& bundle) { fs.AddFile(bundle, ""); }, false},
      {"removed", [](const std::string& bundle) { ASSERT_TRUE(std::filesystem::remove(bundle)); },
       [](MemoryFileSystem& fs, const std::string& bundle) { ASSERT_EQ(fs.Remove(AsGiven, bundle, false), HostOk); },
       false},
      {"a directory in its place",
       [](const std::string& bundle) {
         ASSERT_TRUE(std::filesystem::remove(bundle));
         ASSERT_TRUE(std::filesystem::create_directory(bundle));
       },
       [](MemoryFileSystem& fs, const std::string& bundle) {
         ASSERT_EQ(fs.Remove(AsGiven, bundle, false), HostOk);
         fs.AddDirectory(bundle);
       },
       false},
  };
  for (const auto& c : cases) {
    for (bool onDisk : {true, false}) {
      const std::string where = std::string(c.what) + (onDisk ? ", on the disk" : ", in memory");
      TempDir dir;
      MemoryFileSystem memory;
      const std::string out = onDisk ? dir.path + "out/" : "/out/";
      const std::string bundle = out + "0000fffe.mo0";
      const std::string second = out + "0000fffe.tu0";
      if (onDisk) {
        dir.Write("out/0000fffe.mo0", "x");
        dir.Write("out/0000fffe.tu0", "y");
      } else {
        Build(memory, {{bundle, "x"}, {second, "y"}});
      }
      bool changed = false;
      FaultPlan plan;
      plan.counted = [&](int64_t, FileOp op) {
        // The first file created is the flag.
        if (op != FileOp::Create || changed) return;
        changed = true;
        onDisk ? c.disk(bundle) : c.memory(memory, bundle);
      };
      FaultFileSystem fs(onDisk ? HostNativeFileSystem() : memory, plan);
      CapturedConsole console;
      const CommandResult result = ReattachLostBundles(fs, {{out, 2, 2, true, out}}, Request());
      const std::vector<std::string> said = console.Lines();
      EXPECT_TRUE(changed) << where;
      EXPECT_FALSE(result.failed) << where;
      const std::string flow = out + "00640007.flo";
      EXPECT_EQ(onDisk ? dir.Read("out/00640007.flo") : memory.FileText(flow),
                (c.attached ? "#" + bundle + "\n" : "") + "#" + second + "\n")
          << where;
      const auto found = std::count_if(said.begin(), said.end(), [](const std::string& line) {
        return line.rfind("Found: ", 0) == 0 && line.size() > 6 && line.substr(line.size() - 6) == ", done";
      });
      EXPECT_EQ(found, c.attached ? 2 : 1) << where;
      // The flag and the flow file; a second flag where the first went at once.
      const auto& operations = fs.Operations();
      EXPECT_EQ(std::count(operations.begin(), operations.end(), FileOp::Create), c.attached ? 2 : 3) << where;
    }
  }
}

// A flow file that cannot be written stops the run: the stop names it,
// the line is taken back, and the flag goes.
TEST(Lost, FailedAppendIsTheStop) {
  const Tree tree = {{"/out/0000fffe.mo0", "x"}, {"/out/00640007.flo", "#/old\n"}};
  // The flag's process id is written first, then the line.
  const int64_t writeAt = OperationOf(CleanOperations(tree), FileOp::Write, 0, true);
  ASSERT_GT(writeAt, 0);
  MemoryFileSystem fs;
  Build(fs, tree);
  FaultFileSystem failing(fs, FaultPlan{.failAt = writeAt, .error = HostNoSpace});
  CapturedConsole console;
  const CommandResult result = ReattachLostBundles(failing, Outbound, Request());
  ASSERT_TRUE(result.stop.has_value());
  EXPECT_EQ(result.stop->error, HostNoSpace);
  EXPECT_TRUE(result.stop->writing);
  EXPECT_EQ(result.stop->path, "/out/00640007.flo");
  EXPECT_EQ(fs.FileText("/out/00640007.flo"), "#/old\n");
  EXPECT_FALSE(fs.HoldsFlag());
  EXPECT_FALSE(fs.Exists("/out/00640007.bsy"));
}

// A flag that cannot be given the process id is not taken: the bundle is
// an error, and neither a flag nor a flow file is left.
TEST(Lost, FlagThatCannotHoldItsContentIsAnError) {
  MemoryFileSystem memory;
  Build(memory, {{"/out/0000fffe.mo0", "x"}});
  FaultFileSystem fs(memory);
  // The first write is the flag's.
  fs.FailEvery(FileOp::Write, HostNoSpace, 1);
  CapturedConsole console;
  const CommandResult result = ReattachLostBundles(fs, Outbound, Request());
  EXPECT_EQ(console.Lines(),
            std::vector<std::string>{"Found: 0000FFFE.MO0 for 100/7, creating Flo, error (No space left on device)"});
  EXPECT_TRUE(result.failed);
  EXPECT_FALSE(result.stop.has_value());
  EXPECT_EQ(memory.Paths(), (std::vector<std::string>{"/out/", "/out/0000fffe.mo0"}));
  EXPECT_FALSE(memory.HoldsFlag());
}

// A directory that cannot be listed, or listed whole, or a bundle that
// cannot be looked at, is said and fails the run, which goes on: a run
// that said nothing would leave the bundles unread for good.
TEST(Lost, FailuresOfTheWalkAreSaid) {
  const Tree tree = {{"/out/0000fffe.mo0", "lost"}};
  const std::vector<FileOp> operations = CleanOperations(tree);
  // The walk and the search of the bundle's flow files take the names of
  // one listing of the directory; the bundle, found unlisted, is then
  // opened and looked at.
  const int64_t listing = OperationOf(operations, FileOp::DirectoryRead);
  const int64_t bundleOpen = OperationOf(operations, FileOp::Open, listing);
  const struct {
    const char* what;
    FaultPlan plan;
    const char* said;
    bool attached;
  } cases[] = {
      {"listing", {.failAt = listing, .error = HostFailed}, "Can't search: /out/ (Input/output error)", false},
      {"listing after its names",
       {.failAt = listing, .error = HostFailed, .doneFirst = true},
       "Can't search: /out/ (Input/output error)",
       true},
      {"stat of the bundle",
       {.failAt = OperationOf(operations, FileOp::Stat, bundleOpen), .error = HostFailed},
       "Found: 0000FFFE.MO0 for 100/7, can't read, error",
       false},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    Build(fs, tree);
    FaultFileSystem failing(fs, c.plan);
    CapturedConsole console;
    const CommandResult result = ReattachLostBundles(failing, Outbound, Request());
    const std::vector<std::string> said = console.Lines();
    EXPECT_NE(std::find(said.begin(), said.end(), c.said), said.end()) << c.what;
    EXPECT_TRUE(result.failed) << c.what;
    EXPECT_FALSE(result.stop.has_value()) << c.what;
    EXPECT_EQ(fs.Exists("/out/00640007.flo"), c.attached) << c.what;
  }
}

}  // namespace
