#include <gtest/gtest.h>

#include "host/file_system.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "outbound/find_entry.h"
#include "tests/unit/temp_dir.h"

namespace {

// The names as stored of every entry that a search reports, sorted.
std::vector<std::string> Found(const std::string& pattern) {
  std::vector<std::string> names;
  DirEntry entry;
  bool searching = false;
  while (FindEntry(HostFileSystem(), pattern, entry, searching)) names.push_back(entry.storedName);
  std::sort(names.begin(), names.end());
  return names;
}

using N = std::vector<std::string>;

TEST(FindEntry, NamePartMatchesWithoutRegardToCase) {
  TempDir dir;
  dir.Write("00640007.flo", "");
  dir.Write("00640007.HLO", "");
  dir.Write("00640007.bsy", "");
  dir.Write("00640008.flo", "");
  EXPECT_EQ(Found(dir.path + "00640007.?lo"), (N{"00640007.HLO", "00640007.flo"}));
  EXPECT_EQ(Found(dir.path + "00640007.BSY"), N{"00640007.bsy"});
  EXPECT_EQ(Found(dir.path + "*.*").size(), 4u);
}

// Whatever order the names were made in, and the file system keeps them
// in, the search lists them in name order: letters compared as upper case,
// names that differ only in case by their stored bytes.
TEST(FindEntry, ListsInNameOrder) {
  TempDir dir;
  for (const char* name : {"b.flo", "A.FLO", "_x", "a.flo", "00640007.mo0", "a.Flo", "~z", "a"}) dir.Write(name, "");
  N listed;
  DirEntry entry;
  bool searching = false;
  while (FindEntry(HostFileSystem(), dir.path + "*.*", entry, searching)) listed.push_back(entry.storedName);
  // "_" (0x5F) sorts after the upper-case letters, as lower-case ones would not.
  EXPECT_EQ(listed, (N{"00640007.mo0", "a", "A.FLO", "a.Flo", "a.flo", "b.flo", "_x", "~z"}));
}

TEST(FindEntry, HiddenNamesAreInvisibleAndDirectoriesReported) {
  TempDir dir;
  dir.Write(".0000fffe.mo0", "x");
  dir.Write("00640005.pnt/00000001.flo", "");
  DirEntry entry;
  bool searching = false;
  ASSERT_TRUE(FindEntry(HostFileSystem(), dir.path + "*.*", entry, searching));
  EXPECT_EQ(entry.storedName, "00640005.pnt");
  EXPECT_EQ(entry.name, "00640005.PNT");  // the DOS build shows names upper-cased
  EXPECT_EQ(entry.attributes, AttrDirectory);
  EXPECT_FALSE(FindEntry(HostFileSystem(), dir.path + "*.*", entry, searching));
  EXPECT_FALSE(searching);
}

TEST(FindEntry, EntryFacts) {
  TempDir dir;
  dir.Write("0000fffe.mo0", "12345");
  std::filesystem::permissions(dir.path + "0000fffe.mo0", std::filesystem::perms::owner_read);
  DirEntry entry;
  bool searching = false;
  ASSERT_TRUE(FindEntry(HostFileSystem(), dir.path + "*.mo?", entry, searching));
  EXPECT_EQ(entry.size, 5);
  EXPECT_EQ(entry.attributes, AttrReadOnly);
  EXPECT_NE(entry.time, 0u);
}

TEST(FindEntry, NothingForMissingDirectoriesAndDanglingLinks) {
  TempDir dir;
  ASSERT_EQ(symlink("/nonexistent/target", (dir.path + "0000fffe.mo0").c_str()), 0);
  EXPECT_EQ(Found(dir.path + "*.*"), N{});
  EXPECT_EQ(Found(dir.path + "missing/*.*"), N{});
  EXPECT_EQ(Found(dir.path), N{});  // no name part
}

TEST(FindEntry, LongNamesAreNotListedByTheDosBuild) {
  TempDir dir;
  dir.Write("averylongbundlename.mo0", "x");
  dir.Write("0000fffe.mo0", "x");
  EXPECT_EQ(Found(dir.path + "*.*"), N{"0000fffe.mo0"});
}

TEST(FindEntry, PatternsBeyondTheDosPathLimitFindNothing) {
  TempDir dir;
  std::string deep = dir.path + std::string(80 - dir.path.size(), 'd') + "/";
  dir.Write(deep.substr(dir.path.size()) + "a.txt", "x");
  EXPECT_EQ(Found(deep + "*.*"), N{});
}

}  // namespace
