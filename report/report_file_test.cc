#include "report/report_file.h"

#include "console/console.h"

#include <gtest/gtest.h>

#include "host/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/file_system_fault.h"
#include "tests/unit/temp_dir.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

uint32_t Permissions(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class ReportFileTest : public ::testing::Test {
 protected:
  std::string Contents() { return FileBytes(path_); }
  // The names in the directory, hidden ones included.
  std::set<std::string> Names(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  void WriteReport(const std::string& name, const std::string& line) {
    ReportFile report;
    ASSERT_EQ(ReportCreate(HostFileSystem(), name, report), 0);
    ReportWriteLine(report, line);
    ASSERT_EQ(ReportClose(report), 0);
  }
  TempDir dir_;
  std::string path_ = dir_.path + "report.txt";
};

TEST_F(ReportFileTest, LinesAreCodePageBytesEndedByCrLf) {
  {
    std::ofstream old(path_, std::ios::binary);
    old << std::string(500, 'x');
  }
  ReportFile report;
  ASSERT_EQ(ReportCreate(HostFileSystem(), path_, report), 0);
  ReportWriteLine(report, "\xC9\xCD\xBB \x10 title \x11");
  ReportWriteLine(report, "");
  ASSERT_EQ(ReportClose(report), 0);
  // The earlier, longer contents are gone; no byte is translated.
  EXPECT_EQ(Contents(), "\xC9\xCD\xBB \x10 title \x11\r\n\r\n");
}

TEST_F(ReportFileTest, LongReportArrivesWhole) {
  ReportFile report;
  ASSERT_EQ(ReportCreate(HostFileSystem(), path_, report), 0);
  std::string expected;
  for (int k = 0; k < 5'000; ++k) {
    std::string line = "line " + std::to_string(k) + std::string(60, '\xC4');
    ReportWriteLine(report, line);
    expected += line + "\r\n";
  }
  ASSERT_EQ(ReportClose(report), 0);
  EXPECT_EQ(Contents(), expected);
}

TEST_F(ReportFileTest, CreationFailsInMissingDirectoryOrOnDirectory) {
  ReportFile report;
  EXPECT_EQ(ReportCreate(HostFileSystem(), dir_.path + "missing/report.txt", report), HostNotFound);
  EXPECT_NE(ReportCreate(HostFileSystem(), dir_.path, report), 0);
}

// The report is written beside its name and renamed onto it: until the
// close the name holds the old report, and no other file is left.
TEST_F(ReportFileTest, ReportReplacesTheOldOneWhenWhole) {
  dir_.Write("report.txt", "old report");
  ReportFile report;
  ASSERT_EQ(ReportCreate(HostFileSystem(), path_, report), 0);
  ReportWriteText(report, std::string(40000, 'n'));
  EXPECT_EQ(Contents(), "old report");
  ASSERT_EQ(Names(dir_.path).size(), 2u);
  EXPECT_EQ(Names(dir_.path).begin()->rfind(".report.txt.", 0), 0u);
  ASSERT_EQ(ReportClose(report), 0);
  EXPECT_EQ(Contents(), std::string(40000, 'n'));
  EXPECT_EQ(Names(dir_.path), std::set<std::string>{"report.txt"});
}

// A new report gets what creating it would give under the umask; an
// existing one keeps its bits.
TEST_F(ReportFileTest, PermissionsOfNewAndOldReports) {
  mode_t old = umask(027);
  WriteReport(path_, "new");
  EXPECT_EQ(Permissions(path_), 0640u);
  umask(0);
  WriteReport(dir_.path + "other.txt", "new");
  EXPECT_EQ(Permissions(dir_.path + "other.txt"), 0666u);
  umask(old);
  ASSERT_EQ(chmod(path_.c_str(), 0604), 0);
  WriteReport(path_, "again");
  EXPECT_EQ(Permissions(path_), 0604u);
  EXPECT_EQ(Contents(), "again\r\n");
}

// A symbolic link in the report's place is replaced by the report, never
// followed: whoever may change the directory could make it lead to any
// file, a dangling one to a name in a directory that only root may write.
TEST_F(ReportFileTest, LinkIsReplacedNeverFollowed) {
  dir_.Write("keep/real.txt", "old");
  ASSERT_EQ(symlink("keep/real.txt", path_.c_str()), 0);
  ASSERT_EQ(symlink("keep/new.txt", (dir_.path + "dangling.txt").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", (dir_.path + "device.txt").c_str()), 0);
  // Run as root, the links are made another user's, as a mailer's are.
  if (geteuid() == 0) {
    for (const char* name : {"report.txt", "dangling.txt", "device.txt"}) {
      ASSERT_EQ(lchown((dir_.path + name).c_str(), 65534, 65534), 0) << name;
    }
  }
  WriteReport(path_, "in the link's place");
  WriteReport(dir_.path + "dangling.txt", "here too");
  WriteReport(dir_.path + "device.txt", "and here");
  for (const char* name : {"report.txt", "dangling.txt", "device.txt"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir_.path + name))) << name;
  }
  EXPECT_EQ(Contents(), "in the link's place\r\n");
  EXPECT_EQ(FileBytes(dir_.path + "dangling.txt"), "here too\r\n");
  EXPECT_EQ(FileBytes(dir_.path + "keep/real.txt"), "old");
  EXPECT_EQ(Names(dir_.path + "keep"), std::set<std::string>{"real.txt"});
}

// A link that only root could have made, root's in root's directory that
// no one else may change, is the system's: /dev/stdout leads to whatever
// the process was given.
TEST_F(ReportFileTest, RootsOwnLinkIsWrittenThrough) {
  ReportFile report;
  ASSERT_EQ(ReportCreate(HostFileSystem(), "/dev/stdout", report), 0);
  EXPECT_TRUE(report.temporary.empty());
  ReportAbandon(report);
}

// A named pipe is written directly and stays a pipe.
TEST_F(ReportFileTest, SpecialFileIsWrittenDirectly) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteReport(path_, "down the pipe");
  char bytes[64] = {};
  EXPECT_EQ(read(reader, bytes, sizeof bytes), 15);
  EXPECT_EQ(std::string(bytes), "down the pipe\r\n");
  close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(path_));
  EXPECT_EQ(Names(dir_.path), std::set<std::string>{"report.txt"});
}

// A report that fails on its way to the name leaves the old report and
// no temporary file.
TEST_F(ReportFileTest, FailedCreationOrCloseLeavesTheOldReport) {
  for (FileOp kind : {FileOp::Stat, FileOp::Create, FileOp::Permissions, FileOp::Close, FileOp::Rename}) {
    dir_.Write("report.txt", "old report");
    FaultFileSystem disk(HostNativeFileSystem());
    disk.FailEvery(kind, HostFailed);
    ReportFile report;
    HostError error = ReportCreate(disk, path_, report);
    if (error == HostOk) {
      ReportWriteLine(report, "new report");
      error = ReportClose(report);
    }
    EXPECT_EQ(error, HostFailed) << FileOpName(kind);
    EXPECT_EQ(Contents(), "old report") << FileOpName(kind);
    EXPECT_EQ(Names(dir_.path), std::set<std::string>{"report.txt"}) << FileOpName(kind);
  }
}

// A failed write is the write stop, naming the report; the old report
// stays, the unfinished one goes.
TEST_F(ReportFileTest, FailedWriteStopsAndLeavesTheOldReport) {
  dir_.Write("report.txt", "old report");
  FaultFileSystem disk(HostNativeFileSystem());
  ReportFile report;
  ASSERT_EQ(ReportCreate(disk, path_, report), HostOk);
  disk.FailEvery(FileOp::Write, HostNoSpace, 1);
  try {
    ReportWriteText(report, std::string(20000, 'n'));
    FAIL() << "no stop";
  } catch (const IoStop& stop) {
    EXPECT_EQ(stop.error, HostNoSpace);
    EXPECT_TRUE(stop.writing);
    EXPECT_EQ(stop.path, path_);
  }
  EXPECT_EQ(Contents(), "old report");
  EXPECT_EQ(Names(dir_.path), std::set<std::string>{"report.txt"});
}

TEST_F(ReportFileTest, FailedFlushAtCloseIsTheWriteStop) {
  ReportFile report;
  ASSERT_EQ(ReportCreate(HostFileSystem(), "/dev/full", report), HostOk);
  ReportWriteLine(report, "one line");
  EXPECT_THROW(ReportClose(report), IoStop);
  ReportAbandon(report);
}

}  // namespace
