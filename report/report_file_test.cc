#include "report/report_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/unit/temp_dir.h"

namespace {

class ReportFileTest : public ::testing::Test {
 protected:
  std::string Contents() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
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
  EXPECT_EQ(ReportCreate(dir_.path + "missing/report.txt", report), HostNotFound);
  EXPECT_NE(ReportCreate(dir_.path, report), 0);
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
