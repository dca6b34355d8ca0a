#include "report/report_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelva-report-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/report.txt";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  std::string Contents() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::string directory_;
  std::string path_;
};

TEST_F(ReportFileTest, LinesAreCodePageBytesEndedByCrLf) {
  {
    std::ofstream old(path_, std::ios::binary);
    old << std::string(500, 'x');
  }
  ReportFile report;
  ASSERT_EQ(ReportCreate(path_, report), 0);
  ReportWriteLine(report, "\xC9\xCD\xBB \x10 title \x11");
  ReportWriteLine(report, "");
  ASSERT_EQ(ReportClose(report), 0);
  // The earlier, longer contents are gone; no byte is translated.
  EXPECT_EQ(Contents(), "\xC9\xCD\xBB \x10 title \x11\r\n\r\n");
}

TEST_F(ReportFileTest, LongReportArrivesWhole) {
  ReportFile report;
  ASSERT_EQ(ReportCreate(path_, report), 0);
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
  EXPECT_EQ(ReportCreate(directory_ + "/missing/report.txt", report), ENOENT);
  EXPECT_NE(ReportCreate(directory_, report), 0);
}

TEST_F(ReportFileTest, FailedFlushAtCloseIsTheWriteStop) {
  EXPECT_EXIT(
      {
        ReportFile report;
        if (ReportCreate("/dev/full", report) != 0) std::exit(3);
        ReportWriteLine(report, "one line");
        ReportClose(report);
        std::exit(0);
      },
      ::testing::ExitedWithCode(101), "Runtime error 101");
}

}  // namespace
