// What the file system in memory gives tests beyond the contract that it
// shares with the host's own (file_system_test.cc).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/file_system_memory.h"

namespace {

TEST(MemoryFileSystem, BuildsATreeAndGivesItBack) {
  MemoryFileSystem files;
  files.AddFile("/out/00640007.flo", "^/out/a.su0\n");
  files.AddDirectory("/out/00640005.pnt");
  files.AddLink("/out/latest", "00640007.flo");
  files.AddDevice("/dev/printer");
  files.AddFile("/out/00640007.flo", "rewritten");
  EXPECT_EQ(files.Paths(), (std::vector<std::string>{"/dev/", "/dev/printer", "/out/", "/out/00640005.pnt/",
                                                     "/out/00640007.flo", "/out/latest -> 00640007.flo"}));
  EXPECT_EQ(files.FileText("/out/latest"), "rewritten");
  EXPECT_TRUE(files.Exists("/out/00640005.pnt"));
  EXPECT_FALSE(files.Exists("/out/missing"));
  // A name taken by something else, or a file on the way, is a mistake of
  // the test.
  EXPECT_THROW(files.AddLink("/out/00640007.flo", "x"), std::invalid_argument);
  EXPECT_THROW(files.AddFile("/out/00640005.pnt", ""), std::invalid_argument);
  EXPECT_THROW(files.AddDirectory("/out/00640007.flo/sub"), std::invalid_argument);
  EXPECT_THROW(files.FileText("/out/00640005.pnt"), std::invalid_argument);
}

// The clock stamps a file that is made, written or cut, and a directory
// whose names change; a rename leaves the file's own time.
TEST(MemoryFileSystem, StampsChangesWithTheClock) {
  MemoryFileSystem files;
  files.AddDirectory("/out");
  files.AddFile("/out/old", "", 5);
  FileFacts facts;
  ASSERT_EQ(files.Stat(AsGiven, "/out/old", true, facts), HostOk);
  EXPECT_EQ(facts.modifiedNanoseconds, 5);

  files.SetTime(100);
  OpenFile file;
  ASSERT_EQ(files.Open(AsGiven, "/out/new", OpenMode::CreateNew, file), HostOk);
  files.SetTime(200);
  ASSERT_EQ(files.Write(file, "x", 1), HostOk);
  ASSERT_EQ(files.StatOpen(file, facts), HostOk);
  EXPECT_EQ(facts.modifiedNanoseconds, 200);
  files.SetTime(300);
  ASSERT_EQ(files.Truncate(file, 0), HostOk);
  files.Close(file);
  ASSERT_EQ(files.Stat(AsGiven, "/out", true, facts), HostOk);
  EXPECT_EQ(facts.modifiedNanoseconds, 100);

  files.SetTime(400);
  OpenFile out;
  ASSERT_EQ(files.Open(AsGiven, "/out", OpenMode::Directory, out), HostOk);
  ASSERT_EQ(files.Rename(out, "old", "renamed"), HostOk);
  files.Close(out);
  ASSERT_EQ(files.Stat(AsGiven, "/out/renamed", true, facts), HostOk);
  EXPECT_EQ(facts.modifiedNanoseconds, 5);
  ASSERT_EQ(files.Stat(AsGiven, "/out/new", true, facts), HostOk);
  EXPECT_EQ(facts.modifiedNanoseconds, 300);
  ASSERT_EQ(files.Stat(AsGiven, "/out", true, facts), HostOk);
  EXPECT_EQ(facts.modifiedNanoseconds, 400);
}

// Relative names start at the current directory; what a run leaves open or
// held, and what it wrote to a device or the standard output, shows.
TEST(MemoryFileSystem, TellsWhatARunLeft) {
  MemoryFileSystem files;
  files.AddDirectory("/out");
  files.AddDevice("/dev/printer");
  files.SetCurrentDirectory("/out");
  OpenFile file;
  ASSERT_EQ(files.Open(AsGiven, "a.flo", OpenMode::Create, file), HostOk);
  OpenFile directory;
  ASSERT_EQ(files.Open(AsGiven, ".", OpenMode::Directory, directory), HostOk);
  OpenFile flag;
  ASSERT_EQ(files.TakeFlag(directory, "a.bsy", "1\n", flag), HostOk);
  std::string temporary;
  OpenFile report;
  OpenFile top;
  ASSERT_EQ(files.Open(AsGiven, "..", OpenMode::Directory, top), HostOk);
  ASSERT_EQ(files.CreateTemporary(top, ".report.", report, temporary), HostOk);
  files.Close(top);
  EXPECT_EQ(files.OpenFiles(), 3u);
  EXPECT_TRUE(files.HoldsFlag());
  EXPECT_TRUE(files.HoldsTemporary());
  EXPECT_TRUE(files.Exists("/out/a.flo"));
  EXPECT_TRUE(files.Exists("/" + temporary));

  files.DropFlag();
  files.DropTemporary();
  for (OpenFile* open : {&file, &directory, &report}) files.Close(*open);
  EXPECT_EQ(files.OpenFiles(), 0u);
  EXPECT_FALSE(files.HoldsFlag());
  EXPECT_FALSE(files.HoldsTemporary());
  EXPECT_EQ(files.Paths(), (std::vector<std::string>{"/dev/", "/dev/printer", "/out/", "/out/a.flo"}));

  ASSERT_EQ(files.Open(AsGiven, "/dev/printer", OpenMode::Write, file), HostOk);
  ASSERT_EQ(files.Write(file, "page", 4), HostOk);
  files.Close(file);
  EXPECT_EQ(files.FileText("/dev/printer"), "page");
  OpenFile output;
  ASSERT_EQ(files.OpenStandardOutput(output), HostOk);
  ASSERT_EQ(files.Write(output, "report\n", 7), HostOk);
  EXPECT_EQ(files.StandardOutputText(), "report\n");
}

// The contract's check of a read-only file is skipped where the tests run
// as root; the file system in memory always answers as for any other user.
TEST(MemoryFileSystem, RefusesWritingAReadOnlyFile) {
  MemoryFileSystem files;
  files.AddFile("/f", "x");
  files.SetFilePermissions("/f", 0444);
  EXPECT_EQ(files.CheckWritable(AsGiven, "/f"), HostAccessDenied);
  OpenFile file;
  for (OpenMode mode : {OpenMode::Write, OpenMode::Append, OpenMode::Create}) {
    EXPECT_EQ(files.Open(AsGiven, "/f", mode, file), HostAccessDenied);
  }
  EXPECT_EQ(files.Open(AsGiven, "/f", OpenMode::Read, file), HostOk);
}

}  // namespace
