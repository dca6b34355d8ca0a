#include "outbound/name_index.h"

#include <gtest/gtest.h>

#include "host/file_system.h"
#include "host/file_system_fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outbound/find_entry.h"
#include "tests/unit/temp_dir.h"

namespace {

using N = std::vector<std::string>;

// The disk, with operations of a kind made to fail where a test asks.
FaultFileSystem Disk(HostNativeFileSystem());

// One run's indexes serve every test, each of which has a directory of its own.
NameIndexes Indexes(Disk);

// Fails the operations of a kind on the disk while it lives: every one, or
// as many as times.
struct Failing {
  Failing(FileOp op, HostError error, int times = -1) { Disk.FailEvery(op, error, times); }
  ~Failing() { Disk.FailNone(); }
  Failing(const Failing&) = delete;
  Failing& operator=(const Failing&) = delete;
};

N Matching(const std::string& pattern) {
  const std::vector<PString>& names = MatchingNames(Indexes, pattern).names;
  return N(names.begin(), names.end());
}

// What a directory search reports first for the pattern, or "" for none.
std::string Searched(const std::string& pattern) {
  DirEntry entry;
  bool searching = false;
  return FindEntry(Disk, pattern, entry, searching) ? entry.storedName : "";
}

std::string Named(const std::string& path) {
  DirEntry entry;
  return FindNamedEntry(Indexes, path, entry) ? entry.storedName : "";
}

// The index is built by the first lookup; what other programs create or
// remove afterwards must be seen by the next one, within the same tick of
// the directory's modification time too.
TEST(NameIndex, FollowsNamesAddedAndRemovedAfterItWasBuilt) {
  TempDir dir;
  dir.Write("00640007.flo", "");
  EXPECT_EQ(Named(dir.path + "00640007.BSY"), "");
  EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{"00640007.flo"});

  dir.Write("00640007.BSY", "");
  dir.Write("00640007.hlo", "");
  EXPECT_EQ(Named(dir.path + "00640007.bsy"), "00640007.BSY");
  N flows = Matching(dir.path + "00640007.?LO");
  EXPECT_EQ(flows.size(), 2u);

  ASSERT_EQ(std::remove((dir.path + "00640007.BSY").c_str()), 0);
  ASSERT_EQ(std::remove((dir.path + "00640007.flo").c_str()), 0);
  EXPECT_EQ(Named(dir.path + "00640007.bsy"), "");
  EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{"00640007.hlo"});

  // Moved in and out count as created and removed.
  TempDir other;
  other.Write("00640008.flo", "");
  ASSERT_EQ(std::rename((other.path + "00640008.flo").c_str(), (dir.path + "00640008.FLO").c_str()), 0);
  EXPECT_EQ(Named(dir.path + "00640008.flo"), "00640008.FLO");
  ASSERT_EQ(std::rename((dir.path + "00640008.FLO").c_str(), (other.path + "x").c_str()), 0);
  EXPECT_EQ(Named(dir.path + "00640008.flo"), "");
}

// The content stamp stays while nothing in the directory changes, and
// moves when a file of it is written to, cut or made; without notices
// there is none, and the caller must look at the files.
TEST(NameIndex, ContentStampMovesWithEveryChangeInTheDirectory) {
  TempDir dir;
  dir.Write("00640007.flo", "#a\r\n");
  auto stamp = [&] { return MatchingNames(Indexes, dir.path + "00640007.?lo").contentStamp; };
  const uint64_t first = stamp();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(stamp(), first);
  std::ofstream(dir.path + "00640007.flo", std::ios::app) << "#b\r\n";
  const uint64_t appended = stamp();
  EXPECT_NE(appended, first);
  EXPECT_EQ(stamp(), appended);
  ASSERT_EQ(truncate((dir.path + "00640007.flo").c_str(), 0), 0);
  const uint64_t cut = stamp();
  EXPECT_NE(cut, appended);
  dir.Write("other.txt", "");
  EXPECT_NE(stamp(), cut);

  Failing noNotices(FileOp::Watch, HostNotSupported);
  TempDir unwatched;
  unwatched.Write("00640007.flo", "");
  EXPECT_EQ(MatchingNames(Indexes, unwatched.path + "00640007.?lo").contentStamp, 0u);
}

// An answer as of the notices applied so far leaves the queue unread: it
// is the answer of the last current use, until a current one comes.
TEST(NameIndex, AnAnswerAsAppliedWaitsForACurrentOne) {
  TempDir dir;
  dir.Write("00640007.hlo", "");
  const PString pattern = dir.path + "00640007.?lo";
  auto applied = [&] { return MatchingNames(Indexes, pattern, NoticeUse::Applied).names; };
  EXPECT_EQ(Matching(pattern), N{"00640007.hlo"});
  dir.Write("00640007.flo", "");
  ASSERT_EQ(std::remove((dir.path + "00640007.hlo").c_str()), 0);
  EXPECT_EQ(applied(), N{"00640007.hlo"});
  EXPECT_EQ(Matching(pattern), N{"00640007.flo"});
  EXPECT_EQ(applied(), N{"00640007.flo"});
}

// Where the host gives no change notices (a file system that other
// machines change too), the index follows the directory's identity and
// modification time, and a directory that went away lists nothing.
TEST(NameIndex, WithoutChangeNoticesFollowsTheDirectoryTimes) {
  Failing noNotices(FileOp::Watch, HostNotSupported);
  TempDir top;
  const std::string dir = top.path + "out/";
  top.Write("out/00640007.flo", "");
  // Each change gets a time of its own, as the clock's steps may be coarse.
  long tick = 1000000000;
  auto changed = [&] {
    struct timespec times[2] = {{++tick, 0}, {tick, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  };
  changed();
  EXPECT_EQ(Matching(dir + "00640007.?lo"), N{"00640007.flo"});

  top.Write("out/00640007.hlo", "");
  changed();
  EXPECT_EQ(Matching(dir + "00640007.?lo").size(), 2u);
  EXPECT_EQ(Named(dir + "00640007.HLO"), "00640007.hlo");

  ASSERT_EQ(std::remove((dir + "00640007.flo").c_str()), 0);
  changed();
  EXPECT_EQ(Matching(dir + "00640007.?lo"), N{"00640007.hlo"});

  std::filesystem::remove_all(dir);
  EXPECT_EQ(Matching(dir + "00640007.?lo"), N{});
  EXPECT_EQ(Named(dir + "00640007.hlo"), "");
  top.Write("out/00640007.clo", "");
  EXPECT_EQ(Matching(dir + "00640007.?lo"), N{"00640007.clo"});
}

// A name made within the same tick of the directory's time is not seen
// without notices, until the index is doubted: then the directory is
// listed again.
TEST(NameIndex, DoubtedIndexWithoutNoticesIsListedAgain) {
  Failing noNotices(FileOp::Watch, HostNotSupported);
  TempDir dir;
  dir.Write("00640007.flo", "");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path.c_str(), times, 0), 0);
  EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{"00640007.flo"});
  dir.Write("00640007.hlo", "");
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path.c_str(), times, 0), 0);
  EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{"00640007.flo"});
  DoubtNames(Indexes, dir.path);
  EXPECT_EQ(Matching(dir.path + "00640007.?lo").size(), 2u);
}

// A directory that is there but cannot be listed leaves the names unknown;
// one that is not there has none.
TEST(NameIndex, ListingThatFailedSaysSo) {
  TempDir dir;
  dir.Write("00640007.flo", "");
  struct Case {
    HostError error;
    bool failed;
  };
  for (Case c : {Case{HostAccessDenied, true}, Case{HostTooManyOpen, true}, Case{HostNotFound, false}}) {
    NameIndexes indexes(Disk);
    {
      Failing unlisted(FileOp::DirectoryRead, c.error);
      const NameMatches& matches = MatchingNames(indexes, dir.path + "00640007.?lo");
      EXPECT_EQ(matches.failed, c.failed) << c.error;
      EXPECT_TRUE(matches.names.empty());
    }
    const NameMatches& matches = MatchingNames(indexes, dir.path + "00640007.?lo");
    EXPECT_FALSE(matches.failed);
    EXPECT_EQ(matches.names.size(), 1u);
  }
}

// Notices that could not be read, or that the host dropped, leave nothing
// known of the changes: the directory is listed again.
TEST(NameIndex, UnreadNoticesListTheDirectoryAgain) {
  TempDir dir;
  dir.Write("00640007.flo", "");
  EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{"00640007.flo"});
  for (HostError error : {HostNoticesLost, HostFailed}) {
    const std::string name = error == HostFailed ? "00640007.hlo" : "00640007.clo";
    dir.Write(name, "");
    ASSERT_EQ(std::remove((dir.path + "00640007.flo").c_str()), 0);
    {
      Failing unread(FileOp::Notices, error, 1);
      EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{name});
    }
    // The notices still waiting must not undo what the listing found.
    EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{name});
    ASSERT_EQ(std::remove((dir.path + name).c_str()), 0);
    dir.Write("00640007.flo", "");
    EXPECT_EQ(Matching(dir.path + "00640007.?lo"), N{"00640007.flo"});
  }
}

// A watched directory that is removed and made again (a point directory
// that a mailer emptied, say) is a new directory: its names are listed.
TEST(NameIndex, DirectoryMadeAgainIsListedAgain) {
  TempDir top;
  const std::string dir = top.path + "00640005.pnt/";
  top.Write("00640005.pnt/00000001.flo", "");
  EXPECT_EQ(Matching(dir + "*.?lo"), N{"00000001.flo"});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(Matching(dir + "*.?lo"), N{});
  top.Write("00640005.pnt/00000002.hlo", "");
  EXPECT_EQ(Matching(dir + "*.?lo"), N{"00000002.hlo"});
  std::filesystem::rename(dir, top.path + "moved.pnt");
  top.Write("00640005.pnt/00000003.clo", "");
  EXPECT_EQ(Matching(dir + "*.?lo"), N{"00000003.clo"});
}

// A name looked up without wildcards answers as the search would: the
// entry that the listing gives first among the names that match, hidden
// names and (in the DOS build of the tests) names without an 8.3 form
// never, the shown name upper-cased and the stored name kept for opening.
TEST(NameIndex, NamedEntryAnswersAsTheSearch) {
  TempDir dir;
  dir.Write("0000fffe.mo0", "12345");
  dir.Write(".00640007.bsy", "");
  dir.Write("averylongname.txt", "");
  dir.Write("README", "");
  ASSERT_EQ(symlink("/nonexistent/target", (dir.path + "00640009.bsy").c_str()), 0);

  DirEntry entry;
  ASSERT_TRUE(FindNamedEntry(Indexes, dir.path + "0000FFFE.MO0", entry));
  EXPECT_EQ(entry.storedName, "0000fffe.mo0");
  EXPECT_EQ(entry.name, "0000FFFE.MO0");
  EXPECT_EQ(entry.size, 5);
  ASSERT_TRUE(FindNamedEntry(Indexes, dir.path + "0000fffe.mo0", entry));
  EXPECT_EQ(entry.name, "0000FFFE.MO0");

  const char* const paths[] = {"0000fffe.mo0",
                               "0000FFFE.MO0",
                               ".00640007.bsy",
                               "00640007.bsy",
                               "averylongname.txt",
                               "README",
                               "readme.",
                               "00640009.bsy",
                               "missing",
                               "nodir/0000fffe.mo0",
                               ""};
  for (const char* path : paths) {
    EXPECT_EQ(Named(dir.path + path), Searched(dir.path + path)) << path;
  }
}

// A name that the change notices tell is not there is answered without a
// look at it (a mailer's busy flag is asked for once per destination, in
// directories of tens of thousands of names); one made afterwards is
// found at once.
TEST(NameIndex, AbsentNameCostsNoLook) {
  TempDir dir;
  dir.Write("0000fffe.mo0", "1");
  DirEntry entry;
  EXPECT_FALSE(FindNamedEntry(Indexes, dir.path + "00640007.bsy", entry));
  const size_t before = Disk.Operations().size();
  EXPECT_FALSE(FindNamedEntry(Indexes, dir.path + "00640007.BSY", entry));
  const std::vector<FileOp>& operations = Disk.Operations();
  EXPECT_EQ(std::count(operations.begin() + static_cast<std::ptrdiff_t>(before), operations.end(), FileOp::Stat), 0);
  dir.Write("00640007.Bsy", "");
  ASSERT_TRUE(FindNamedEntry(Indexes, dir.path + "00640007.bsy", entry));
  EXPECT_EQ(entry.storedName, "00640007.Bsy");
}

// Two names that differ only in letter case: the one the listing gives
// first is found, whichever the lookup spells, and then the other one once
// the first is gone.
TEST(NameIndex, NamesThatDifferOnlyInCaseAnswerInListingOrder) {
  TempDir dir;
  dir.Write("0000fffe.mo0", "1");
  dir.Write("0000FFFE.MO0", "22");
  dir.Write("0000FFFE.mo0", "333");
  const std::string first = Searched(dir.path + "0000fffe.mo0");
  for (const char* spelling : {"0000fffe.mo0", "0000FFFE.MO0", "0000FFFE.mo0", "0000fFfE.Mo0"}) {
    EXPECT_EQ(Named(dir.path + spelling), first) << spelling;
  }
  ASSERT_EQ(std::remove((dir.path + first).c_str()), 0);
  const std::string second = Searched(dir.path + "0000fffe.mo0");
  for (const char* spelling : {"0000fffe.mo0", "0000FFFE.MO0", "0000FFFE.mo0"}) {
    EXPECT_EQ(Named(dir.path + spelling), second) << spelling;
  }

  // A variant created after the index was built has no known place in
  // the listing; the answer is still the search's.
  dir.Write(first, "4444");
  EXPECT_EQ(Named(dir.path + "0000fffe.mo0"), Searched(dir.path + "0000fffe.mo0"));
}

// Many names come and go after the index was built (busy flags, say):
// the room of removed names is taken back, and what remains keeps its
// order and its answers.
TEST(NameIndex, ManyChangesKeepTheAnswers) {
  TempDir dir;
  for (int k = 0; k < 40; ++k) dir.Write("0064" + std::to_string(1000 + k) + ".flo", "");
  N before = Matching(dir.path + "*.*");
  ASSERT_EQ(before.size(), 40u);
  for (int round = 0; round < 3000; ++round) {
    const std::string flag = dir.path + "0064" + std::to_string(1000 + round % 40) + ".bsy";
    dir.Write(flag.substr(dir.path.size()), "");
    EXPECT_EQ(Named(flag), flag.substr(dir.path.size()));
    ASSERT_EQ(std::remove(flag.c_str()), 0);
    if (round % 500 == 0) {
      EXPECT_EQ(Named(flag), "");
    }
  }
  dir.Write("00641005.BSY", "");
  EXPECT_EQ(Matching(dir.path + "*.flo"), before);
  EXPECT_EQ(Named(dir.path + "00641005.bsy"), "00641005.BSY");
  EXPECT_EQ(Matching(dir.path + "00641005.?lo"), N{"00641005.flo"});
}

TEST(NameIndex, MatchingNamesKeepListingOrderAndTheFileNameTest) {
  TempDir dir;
  for (const char* name : {"00640007.flo", "00640007.HLO", "00640007.bsy", "00640007.mo0", "00640007.flox",
                           "00640008.flo", "00640007", "00640007.c"}) {
    dir.Write(name, "");
  }
  N listed;
  DirEntry entry;
  bool searching = false;
  while (FindEntry(Disk, dir.path + "00640007.?lo", entry, searching)) listed.push_back(entry.storedName);
  EXPECT_EQ(Matching(dir.path + "00640007.?lo"), listed);
  EXPECT_EQ(listed.size(), 2u);

  searching = false;
  listed.clear();
  while (FindEntry(Disk, dir.path + "*.*", entry, searching)) listed.push_back(entry.storedName);
  EXPECT_EQ(Matching(dir.path + "*.*"), listed);

  EXPECT_EQ(Matching(dir.path + "00640007"), N{"00640007"});
  EXPECT_EQ(Matching(dir.path + "missing/*.*"), N{});
  EXPECT_EQ(Matching(dir.path), N{});
}

}  // namespace
