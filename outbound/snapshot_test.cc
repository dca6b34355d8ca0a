#include "outbound/snapshot.h"

#include <gtest/gtest.h>

#include "host/file_system.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "outbound/find_entry.h"
#include "tests/unit/temp_dir.h"

namespace {

// What a directory search reports first for the pattern, or "" for none.
std::string Searched(const std::string& pattern) {
  DirEntry entry;
  bool searching = false;
  return FindEntry(HostFileSystem(), pattern, entry, searching) ? entry.storedName : "";
}

std::string Found(Snapshots& snapshots, const std::string& pattern) {
  DirEntry entry;
  return FindSnapshotEntry(snapshots, pattern, entry) ? entry.storedName : "";
}

// Every lookup answers as the directory search: letter case, names that
// differ only in it, hidden names, names the file-name test extends,
// wildcards, links that lead nowhere and directories that are missing.
TEST(Snapshot, LookupsAnswerAsTheSearch) {
  TempDir dir;
  dir.Write("0000fffe.mo0", "12345");
  dir.Write("0000FFFE.MO1", "1");
  dir.Write("0000fffe.MO1", "22");
  dir.Write(".00640007.bsy", "");
  dir.Write("averylongname.txt", "");
  dir.Write("README", "");
  dir.Write("readme.", "");
  dir.Write("00640007.flo", "");
  dir.Write("00640007.flox", "");
  ASSERT_EQ(symlink("/nonexistent/target", (dir.path + "00640009.bsy").c_str()), 0);
  // The first of two names that differ only in letter case leads nowhere.
  ASSERT_EQ(symlink("/nonexistent/target", (dir.path + "00640008.BSY").c_str()), 0);
  dir.Write("00640008.bsy", "");

  Snapshots snapshots(HostFileSystem());
  const char* const patterns[] = {"0000fffe.mo0",
                                  "0000FFFE.MO0",
                                  "0000fffe.mo1",
                                  "0000FFFE.Mo1",
                                  ".00640007.bsy",
                                  "00640007.bsy",
                                  "averylongname.txt",
                                  "README",
                                  "readme.",
                                  "readme..",
                                  "README ",
                                  "00640007.flo",
                                  "00640007.FLO.",
                                  "00640007.?lo",
                                  "0000fffe.*",
                                  "*.*",
                                  "00640009.bsy",
                                  "00640008.bsy",
                                  "00640008.BS?",
                                  "missing",
                                  "nodir/0000fffe.mo0",
                                  "."};
  for (const char* pattern : patterns) {
    EXPECT_EQ(Found(snapshots, dir.path + pattern), Searched(dir.path + pattern)) << pattern;
  }

  DirEntry entry;
  ASSERT_TRUE(FindSnapshotEntry(snapshots, dir.path + "0000FFFE.MO0", entry));
  EXPECT_EQ(entry.name, "0000FFFE.MO0");
  EXPECT_EQ(entry.size, 5);
  EXPECT_TRUE(entry.regular);
}

// The run takes the directory as it first listed it, and each entry as it
// first looked at it: what changes afterwards is not seen, and an entry
// that was gone when first looked at stays gone.
TEST(Snapshot, ListsOnceAndLooksAtEachEntryOnce) {
  TempDir dir;
  dir.Write("a.flo", "1");
  dir.Write("b.flo", "22");
  Snapshots snapshots(HostFileSystem());
  DirEntry entry;
  ASSERT_TRUE(FindSnapshotEntry(snapshots, dir.path + "a.flo", entry));
  dir.Write("a.flo", "4444");
  dir.Write("c.flo", "");
  ASSERT_EQ(std::remove((dir.path + "b.flo").c_str()), 0);

  ASSERT_TRUE(FindSnapshotEntry(snapshots, dir.path + "a.flo", entry));
  EXPECT_EQ(entry.size, 1);
  EXPECT_EQ(Found(snapshots, dir.path + "c.flo"), "");

  DirectorySnapshot& walked = SnapshotOf(snapshots, dir.path, true);
  std::vector<std::string> names;
  for (size_t k = 0; k < walked.entries.size(); ++k) {
    if (SnapshotEntryAt(snapshots, walked, dir.path, k, entry)) names.push_back(entry.storedName);
  }
  EndSnapshotWalk(snapshots, walked);
  EXPECT_EQ(names, std::vector<std::string>{"a.flo"});
  dir.Write("b.flo", "");
  EXPECT_EQ(Found(snapshots, dir.path + "b.flo"), "");
}

TEST(Snapshot, DirectoryThatCannotBeListedSaysSo) {
  TempDir dir;
  Snapshots snapshots(HostFileSystem());
  EXPECT_NE(SnapshotOf(snapshots, dir.path + "missing/", true).failure, HostOk);
  EXPECT_EQ(SnapshotOf(snapshots, dir.path, true).failure, HostOk);
  EXPECT_NE(SnapshotOf(snapshots, dir.path + std::string(300, 'x') + "/", true).failure, HostOk);
}

}  // namespace
