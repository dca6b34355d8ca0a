// Every file-system operation of a LOST and a VIEW run made to fail in
// turn, and every console write, on a file system in memory and on the
// disk. For every failure the command must either handle it (a message,
// and on to its end) or stop with the error of the failed operation; every
// flow file must hold its old bytes, or its old bytes and whole appended
// lines; nothing else may change but the report; and no busy flag and no
// temporary file may be left. So too where memory runs out at any
// operation.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/file_system_fault.h"
#include "host/file_system_memory.h"
#include "outbound/lost.h"
#include "report/check.h"
#include "report/view.h"
#include "tests/unit/bundles.h"
#include "tests/unit/console_capture.h"
#include "tests/unit/temp_dir.h"

namespace {

using Tree = std::map<std::string, std::string>;

const FidoAddress Main{2, 100, 5, 0};
const HostError Errors[] = {HostNotFound, HostAccessDenied, HostFailed, HostNoSpace};

// Where a sweep runs: a file system, and the directory its tree is under
// (with its separator).
struct Place {
  FileSystem& fs;
  std::string root;
  const MemoryFileSystem* memory = nullptr;  // the same, where it is in memory
};

void WriteFile(FileSystem& fs, const std::string& path, const std::string& bytes) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const HostError made = fs.MakeDirectory(AsGiven, path.substr(0, slash));
    ASSERT_TRUE(made == HostOk || made == HostExists) << path;
  }
  OpenFile file;
  ASSERT_EQ(fs.Open(AsGiven, path, OpenMode::Create, file), HostOk) << path;
  ASSERT_EQ(fs.Write(file, bytes.data(), bytes.size()), HostOk) << path;
  ASSERT_EQ(fs.Close(file), HostOk) << path;
}

std::string ReadFile(FileSystem& fs, const std::string& path) {
  OpenFile file;
  EXPECT_EQ(fs.Open(AsGiven, path, OpenMode::Read, file), HostOk) << path;
  std::string bytes;
  char block[4096];
  for (size_t got; fs.Read(file, block, sizeof block, got) == HostOk && got > 0;) bytes.append(block, got);
  fs.Close(file);
  return bytes;
}

// The files below a directory, by path, and the directories (ending in '/').
void ReadTree(FileSystem& fs, const std::string& directory, Tree& tree) {
  OpenFile handle;
  ASSERT_EQ(fs.Open(AsGiven, directory, OpenMode::Directory, handle), HostOk) << directory;
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListDirectory(handle, names), HostOk) << directory;
  fs.Close(handle);
  for (const std::string& name : names) {
    const std::string path = directory + name;
    FileFacts facts;
    ASSERT_EQ(fs.Stat(AsGiven, path, false, facts), HostOk) << path;
    if (facts.IsDirectory()) {
      tree[path + "/"] = "";
      ReadTree(fs, path + "/", tree);
    } else {
      tree[path] = ReadFile(fs, path);
    }
  }
}

void RemoveTree(FileSystem& fs, const std::string& directory) {
  Tree tree;
  ReadTree(fs, directory, tree);
  for (auto at = tree.rbegin(); at != tree.rend(); ++at) {
    const bool isDirectory = at->first.back() == '/';
    const std::string path = isDirectory ? at->first.substr(0, at->first.size() - 1) : at->first;
    ASSERT_EQ(fs.Remove(AsGiven, path, isDirectory), HostOk) << path;
  }
}

// The tree of the sweep: lost bundles with and without a flow file, two
// for one link, one placed by its packet for a point whose boss has no
// point directory yet, a listed one, one in a point directory, packets
// good and short, and a T-Mail packet directory.
void BuildTree(const Place& at) {
  const std::string& root = at.root;
  const Tree tree = {
      {"out/5f3a2b1c.su0", Archive("zip", {{"5f3a2b1c.pkt", Packet(2, 100, 9, 2, 80)}})},
      {"out/0000fffe.mo0", "lost, its flow file is new"},
      {"out/0000fffe.tu1", "lost for the same link: one flag for both"},
      {"out/0000fffd.mo0", "lost, its flow file exists"},
      {"out/00640008.flo", "#/var/other/file.zip\r\n"},
      {"out/0000fffc.mo0", "listed"},
      {"out/00640009.hlo", "#" + root + "out/0000fffc.mo0\r\n^" + root + "files/f.txt\r\n"},
      {"out/00640005.pnt/0000ffff.tu1", "lost in a point directory"},
      {"out/00640005.pnt/00000001.flo", "/no/line/end"},
      {"out/0064000a.sep/0000fffb.mo0", "lost in a directory of hpt's separate bundles"},
      {"out/00640008.try", std::string("\0\0\2\0\022Connection refused", 23)},
      {"out/00640008.hld", "1797598896"},
      {"out/00640008.csy", ""},
      {"box/f.txt", "a file in a link's outbound file box"},
      {"out/00640007.out", Packet(2, 100, 7, 0, 80)},
      {"out/00640006.out", "short packet"},
      {"files/f.txt", "a file"},
      {"tmail/00000001.pkt", Packet(2, 463, 68, 0, 80)},
  };
  for (const auto& [path, bytes] : tree) WriteFile(at.fs, root + path, bytes);
}

bool IsFlowFile(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 2, 2, "lo") == 0 && path[path.size() - 4] == '.' &&
         std::islower(static_cast<unsigned char>(path[path.size() - 3]));
}

// Whether text at k starts with count characters of the kind, and moves k
// past them.
bool Take(const std::string& text, size_t& k, size_t count, int (*kind)(int)) {
  if (k + count > text.size()) return false;
  for (size_t n = 0; n < count; ++n) {
    if (!kind(static_cast<unsigned char>(text[k + n]))) return false;
  }
  k += count;
  return true;
}

bool Take(const std::string& text, size_t& k, const std::string& part) {
  if (text.compare(k, part.size(), part) != 0) return false;
  k += part.size();
  return true;
}

int IsLowerHex(int c) {
  return std::isdigit(c) || (c >= 'a' && c <= 'f');
}

// Whether the text is one or more lines, each ended by end, that name a
// bundle: "#" and the flow file's directory, or a .sep directory in it
// ("#" for a bundle named by its destination), or "^" and the outbound
// (for one placed by its packet); then eight hexadecimal digits, a dot,
// two letters and a digit. (Checked by hand: a regular expression is
// compiled anew for each flow file of every run, which took most of the
// sweep's time under the sanitizers.)
bool WholeBundleLines(const std::string& text, const std::string& directory, const std::string& outbound,
                      const std::string& end) {
  size_t k = 0;
  do {
    if (Take(text, k, "#" + directory)) {
      size_t sep = k;
      if (Take(text, sep, 8, IsLowerHex) && Take(text, sep, ".sep/")) k = sep;
    } else if (!Take(text, k, "^" + outbound)) {
      return false;
    }
    if (!Take(text, k, 8, IsLowerHex) || !Take(text, k, ".") || !Take(text, k, 2, std::islower) ||
        !Take(text, k, 1, std::isdigit) || !Take(text, k, end)) {
      return false;
    }
  } while (k < text.size());
  return true;
}

// A flow file holds its old bytes, or its old bytes and whole lines that
// name bundles, each ended as the old text's last line is.
void CheckFlowFile(const std::string& path, const std::string& old, const std::string& now, const std::string& root,
                   const std::string& where) {
  if (now == old) return;
  ASSERT_EQ(now.compare(0, old.size(), old), 0) << path << ": old bytes changed, " << where;
  std::string added = now.substr(old.size());
  std::string end = "\n";
  const size_t lastEnd = old.find_last_of("\r\n");
  if (lastEnd != std::string::npos && old[lastEnd] == '\n' && lastEnd > 0 && old[lastEnd - 1] == '\r') end = "\r\n";
  if (lastEnd != std::string::npos && old[lastEnd] == '\r') end = "\r\n";
  if (!old.empty() && old.back() != '\r' && old.back() != '\n') {
    ASSERT_EQ(added.compare(0, end.size(), end), 0) << path << ": line glued onto the last one, " << where;
    added.erase(0, end.size());
  }
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  EXPECT_TRUE(WholeBundleLines(added, directory, root + "out/", end))
      << path << ": not whole lines: " << added << ", " << where;
}

void CheckTree(const Tree& before, const Tree& after, const std::string& root, const std::string& report,
               const std::string& where) {
  for (const auto& [path, bytes] : after) {
    if (path == report) continue;
    auto old = before.find(path);
    if (old != before.end()) {
      if (bytes == old->second) continue;
      ASSERT_TRUE(IsFlowFile(path)) << path << " changed, " << where;
      CheckFlowFile(path, old->second, bytes, root, where);
    } else if (path.back() == '/') {
      // The point directory made for a bundle placed by its packet.
      EXPECT_EQ(path, root + "out/00640009.pnt/") << where;
    } else {
      ASSERT_TRUE(IsFlowFile(path)) << path << " appeared, " << where;
      // A flow file created for a line that could not be written goes again.
      EXPECT_FALSE(bytes.empty()) << path << " left empty, " << where;
      CheckFlowFile(path, "", bytes, root, where);
    }
  }
  for (const auto& [path, bytes] : before) EXPECT_TRUE(after.count(path)) << path << " went away, " << where;
}

enum class Command { Lost, View, Check };

const char* CommandName(Command command) {
  return command == Command::Lost ? "LOST" : command == Command::View ? "VIEW" : "CHECK";
}

CommandResult Run(Command command, FileSystem& fs, const std::string& root) {
  const std::vector<ZoneOutbound> outbounds{{root + "out/", Main.zone, Main.zone, true, root + "out/"}};
  LostRequest lost;
  lost.mainAka = Main;
  if (command == Command::Lost) return ReattachLostBundles(fs, outbounds, lost);
  if (command == Command::Check) {
    return Check(fs, outbounds, CheckRequest{Main, root + "report.txt", "kelva", "1", {}, DefaultStaleFlagSeconds});
  }
  return View(fs, outbounds,
              ViewRequest{Main,
                          root + "report.txt",
                          root + "tmail/",
                          "",
                          "",
                          "kelva",
                          "1",
                          {BinkdFileBox{{2, 100, 8, 0}, root + "box", 'c'}},
                          DefaultStaleFlagSeconds});
}

// One run on a fresh tree, with the file system wrapped as given, and the
// checks of what it left. Answers what the run returned; ranOut, where
// given, tells whether memory ran out instead.
CommandResult SweepRun(const Place& at, Command command, FaultPlan plan, int failConsoleWriteAt,
                       const std::string& where, bool* ranOut = nullptr) {
  RemoveTree(at.fs, at.root);
  BuildTree(at);
  Tree before;
  ReadTree(at.fs, at.root, before);
  FaultFileSystem fault(at.fs, std::move(plan));
  CommandResult result;
  {
    CapturedConsole console(failConsoleWriteAt);
    try {
      result = Run(command, fault, at.root);
    } catch (const std::bad_alloc&) {
      if (ranOut == nullptr) throw;
      *ranOut = true;
    }
  }
  Tree after;
  ReadTree(at.fs, at.root, after);
  CheckTree(before, after, at.root, at.root + "report.txt", where);
  // CHECK changes nothing but its report, whatever fails.
  if (command == Command::Check) {
    after.erase(at.root + "report.txt");
    before.erase(at.root + "report.txt");
    EXPECT_EQ(after, before) << where;
  }
  for (const auto& [path, bytes] : after) {
    EXPECT_EQ(path.find(".bsy"), std::string::npos) << path << " left, " << where;
    EXPECT_EQ(path.find("/.report"), std::string::npos) << path << " left, " << where;
  }
  if (at.memory != nullptr) {
    // A program whose memory ran out ends at once, and the system closes
    // what it held open.
    if (ranOut == nullptr || !*ranOut) {
      EXPECT_EQ(at.memory->OpenFiles(), 0u) << where;
    }
    EXPECT_FALSE(at.memory->HoldsFlag()) << where;
    EXPECT_FALSE(at.memory->HoldsTemporary()) << where;
  }
  return result;
}

// The operations and console writes of a clean run.
void CleanRun(const Place& at, Command command, std::vector<FileOp>& operations, int& consoleWrites) {
  RemoveTree(at.fs, at.root);
  BuildTree(at);
  FaultFileSystem counting(at.fs);
  CapturedConsole console;
  const CommandResult result = Run(command, counting, at.root);
  EXPECT_FALSE(result.stop.has_value());
  operations = counting.Operations();
  consoleWrites = console.writes;
}

void Sweep(const Place& at, Command command) {
  std::vector<FileOp> operations;
  int consoleWrites = 0;
  CleanRun(at, command, operations, consoleWrites);
  ASSERT_GT(operations.size(), 20u);
  for (HostError error : Errors) {
    for (size_t n = 1; n <= operations.size(); ++n) {
      const std::string where = std::string(CommandName(command)) + " with operation " + std::to_string(n) + " (" +
                                FileOpName(operations[n - 1]) + ") meeting error " + std::to_string(error);
      const CommandResult result =
          SweepRun(at, command, FaultPlan{.failAt = static_cast<int64_t>(n), .error = error}, 0, where);
      // A stop is for the failure itself: a read fault of a read, a write
      // fault of a write.
      if (result.stop) {
        EXPECT_EQ(result.stop->error, error) << where;
        const FileOp op = operations[n - 1];
        if (op == FileOp::Read) {
          EXPECT_FALSE(result.stop->writing) << where;
        }
        if (op == FileOp::Write) {
          EXPECT_TRUE(result.stop->writing) << where;
        }
      }
      // A directory listed in part was not searched: what it holds beyond
      // the failure was neither counted nor attached, and the run says so.
      // One that went away holds nothing.
      if (operations[n - 1] == FileOp::DirectoryRead && !IsAbsence(error)) {
        EXPECT_TRUE(result.failed || result.stop) << where;
      }
      if (testing::Test::HasFailure()) return;
    }
  }
  for (int n = 1; n <= consoleWrites; ++n) {
    const std::string where = "console write " + std::to_string(n);
    const CommandResult result = SweepRun(at, command, FaultPlan{}, n, where);
    ASSERT_TRUE(result.stop.has_value()) << where;
    EXPECT_EQ(result.stop->error, HostNoSpace) << where;
    EXPECT_TRUE(result.stop->writing) << where;
    EXPECT_TRUE(result.stop->path.empty()) << where;
    if (testing::Test::HasFailure()) return;
  }
  // Memory that runs out just before an operation, as an allocation of the
  // caller's fails: the command lets go of its flag, its unfinished report
  // and a flow file made for a line that it never got, and the shortage
  // goes on up for the program to say. Not at a read, which the archive
  // library makes from C code that no exception may cross, nor at a close,
  // which destructors make too. Last, as the files that such a run leaves
  // open stay open.
#ifdef _WIN32
  // On Windows a file held open cannot be removed, and the next run's
  // tree could not be made anew.
  if (at.memory == nullptr) return;
#endif
  for (size_t n = 1; n <= operations.size(); ++n) {
    const FileOp op = operations[n - 1];
    if (op == FileOp::Read || op == FileOp::Close) continue;
    const std::string where = std::string(CommandName(command)) + " with memory running out at operation " +
                              std::to_string(n) + " (" + FileOpName(op) + ")";
    bool ranOut = false;
    SweepRun(at, command, FaultPlan{.failAt = static_cast<int64_t>(n), .before = [] { throw std::bad_alloc(); }}, 0,
             where, &ranOut);
    EXPECT_TRUE(ranOut) << where;
    if (testing::Test::HasFailure()) return;
  }
}

class FaultSweep : public testing::TestWithParam<Command> {};

TEST_P(FaultSweep, InMemory) {
  MemoryFileSystem fs;
  fs.AddDirectory("/sweep");
  Sweep(Place{fs, "/sweep/", &fs}, GetParam());
}

TEST_P(FaultSweep, OnTheDisk) {
  TempDir dir;
  Sweep(Place{HostFileSystem(), dir.path}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultSweep, testing::Values(Command::Lost, Command::View, Command::Check),
                         [](const auto& param) {
                           return param.param == Command::Lost   ? "Lost"
                                  : param.param == Command::View ? "View"
                                                                 : "Check";
                         });

}  // namespace
