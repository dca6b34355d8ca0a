#include "report/scan.h"

#include <gtest/gtest.h>

#include "host/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "report/link_table.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The packed DOS date-time of a local time, worked out by hand.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  // Seconds keep only their half, so an odd second is lost: second 7 packs as 3, the same value as
  // second 6.
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime work out whether daylight saving time holds on that date; a fixed 0 would shift
  // summer times by an hour where it does.
  local.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mktime(&local);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A packet header: every byte 0xFF except the destination's four words.
std::string PacketHeader(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  // The 0xFF filler makes a word read from a wrong offset come out as 65535 or -1, not as a
  // believable zero.
  std::string header(58, '\xFF');
  auto put = [&header](size_t offset, uint16_t value) {
    // Low byte first: net 300, 0x012C, is stored as 2C 01.
    header[offset] = static_cast<char>(value & 0xFF);
    header[offset + 1] = static_cast<char>(value >> 8);
  };
  put(2, node);
  put(22, net);
  put(36, zone);
  put(52, point);
  return header;
}

struct Sums {
  int64_t netmail;
  int64_t arcmail;
  int64_t files;
  uint32_t oldest;
  bool operator==(const Sums&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sums& s) {
  return out << "{" << s.netmail << ", " << s.arcmail << ", " << s.files << ", " << std::hex << s.oldest << std::dec
             << "}";
}

std::map<std::string, Sums> Links(const ViewState& view) {
  std::map<std::string, Sums> links;
  for (const LinkRecord& r : view.links.records) {
    links[AddressText(r.address, false)] = {r.netmailBytes, r.arcmailBytes, r.fileBytes, r.oldestTime};
  }
  return links;
}

class ReportScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out_);
    fs::create_directories(files_);
  }

  // Short: the DOS build's paths end at 79 characters.
  TempDir dir_;
  // Drops the final '/'. The initialisers below dir_ read it, so dir_ has to stay declared first.
  std::string root_ = dir_.path.substr(0, dir_.path.size() - 1);
  std::string out_ = dir_.path + "out/";
  std::string files_ = dir_.path + "files/";
};

TEST_F(ReportScanTest, FlowFilesCountWhatTheirLinesName) {
  dir_.Write("files/0000FFFF.MO1", std::string(100, 'a'));
  dir_.Write("files/00000001.OUT", std::string(200, 'n'));
  dir_.Write("files/X.PKT", std::string(50, 'n'));
  dir_.Write("files/REPORT.TXT", std::string(300, 'f'));
  SetLocalTime(files_ + "0000FFFF.MO1", 2003, 4, 5, 6, 7, 8);
  SetLocalTime(files_ + "00000001.OUT", 2001, 2, 3, 4, 5, 7);
  SetLocalTime(files_ + "X.PKT", 2010, 1, 1, 0, 0, 0);
  SetLocalTime(files_ + "REPORT.TXT", 2002, 1, 1, 0, 0, 0);
  // The file name gives net and node in hex: 00C8 is 200, 006E is 110. It holds no zone, which is
  // why the test sets view.zone before the scan.
  dir_.Write("out/00C8006E.FLO", "#" + files_ + "0000FFFF.MO1\r\n^" + files_ + "00000001.OUT\r\n" + files_ +
                                     "REPORT.TXT\r\n~" + files_ + "REPORT.TXT\r\n" + files_ + "MISSING.ZIP\r\n");
  // A second flavour of the same link; LF-ended lines; the file named again.
  dir_.Write("out/00c8006e.hlo", files_ + "X.PKT\n" + files_ + "REPORT.TXT\n");
  // The flow file's own size and date-time do not count.
  SetLocalTime(out_ + "00C8006E.FLO", 1999, 1, 1, 0, 0, 0);

  ViewState view(HostFileSystem());
  view.zone = 2;
  ScanDirectory(view, out_.substr(0, out_.size() - 1));  // without its '/'
  // Netmail is 200 + 50, arcmail 100, and files 300 twice: the '~' line and the missing file add
  // nothing. The oldest time is that of 00000001.OUT, whose second 7 packs like 6.
  std::map<std::string, Sums> expected = {{"2:200/110", {250, 100, 600, Packed(2001, 2, 3, 4, 5, 6)}}};
  EXPECT_EQ(Links(view), expected);
  // One spinner step per line, found or not.
  EXPECT_EQ(view.spinnerCount, 7);
}

// A flow file is read however the walk came to know of it: also one that a
// line of another named before the walk reached it. One that is a
// directory, or a link that leads nowhere, is passed over unsaid.
TEST_F(ReportScanTest, FlowFilesLookedAtBeforeTheWalkAreReadToo) {
  dir_.Write("files/A.ZIP", std::string(10, 'z'));
  const std::string second = files_ + "A.ZIP\r\n";
  dir_.Write("out/00C8006F.FLO", second);
  dir_.Write("out/00C8006E.FLO", out_ + "00C8006F.FLO\r\n");
  fs::create_directories(out_ + "00C80070.FLO");
  fs::create_symlink(out_ + "GONE", out_ + "00C80071.FLO");

  ViewState view(HostFileSystem());
  view.zone = 2;
  ScanDirectory(view, out_);
  EXPECT_FALSE(view.failed);
  ASSERT_EQ(view.links.records.size(), 2u);
  EXPECT_EQ(view.links.records[0].fileBytes, static_cast<int64_t>(second.size()));
  EXPECT_EQ(view.links.records[1].fileBytes, 10);
  EXPECT_EQ(AddressText(view.links.records[1].address, false), "2:200/111");
}

// The walk passes by what it does not read; a file in the outbound counts
// when a flow file's line names it, before the walk reaches it or after.
TEST_F(ReportScanTest, FilesBesideTheFlowFileCountWhenNamed) {
  dir_.Write("out/0000FFFF.MO1", std::string(100, 'a'));
  dir_.Write("out/00C8FFFF.SU0", std::string(50, 'b'));
  dir_.Write("out/00000000.WE0", std::string(7, 'c'));  // named by none
  dir_.Write("out/00C8006E.FLO", out_ + "0000FFFF.MO1\r\n" + out_ + "00c8ffff.su0\r\n" + out_ + "0000FFFF.MO1\r\n");
  SetLocalTime(out_ + "0000FFFF.MO1", 2003, 4, 5, 6, 7, 8);
  SetLocalTime(out_ + "00C8FFFF.SU0", 2004, 4, 5, 6, 7, 8);

  ViewState view(HostFileSystem());
  view.zone = 2;
  ScanDirectory(view, out_);
  std::map<std::string, Sums> expected = {{"2:200/110", {0, 250, 0, Packed(2003, 4, 5, 6, 7, 8)}}};
  EXPECT_EQ(Links(view), expected);
}

TEST_F(ReportScanTest, PointDirectoriesAndDecoys) {
  dir_.Write("files/A.ZIP", std::string(10, 'z'));
  const std::string line = files_ + "A.ZIP\r\n";
  dir_.Write("out/00C8006E.PNT/0000000A.HLO", line);
  dir_.Write("out/00C8006E.PNT/0000000A.FLO", line);
  dir_.Write("out/00640007.pnt/00000003.clo", line);
  // Not point directories: too short, or no ".PNT"; a file named like one.
  for (const char* decoy : {"ABC.PNT", "00C8006E.PNX"}) {
    dir_.Write(std::string("out/") + decoy + "/00010001.FLO", line);
  }
  // This file and the directory written above differ only in the case of their extension, so the
  // test needs a file system that tells case apart.
  dir_.Write("out/00640007.PNT", line);
  dir_.Write("out/README.TXT", line);

  ViewState view(HostFileSystem());
  view.zone = 2;
  ScanDirectory(view, out_);
  uint32_t zipTime = 0;
  // Stops the test before records[0] is read if the scan found nothing. A.ZIP was given no time of
  // its own, so its value is taken from the first record and then expected in both.
  ASSERT_EQ(view.links.records.size(), 2u);
  zipTime = view.links.records[0].oldestTime;
  EXPECT_NE(zipTime, 0u);
  std::map<std::string, Sums> expected = {{"2:200/110.10", {0, 0, 20, zipTime}}, {"2:100/7.3", {0, 0, 10, zipTime}}};
  EXPECT_EQ(Links(view), expected);
}

TEST_F(ReportScanTest, PacketsCountForTheirHeaderAddress) {
  // Named for 2:200/110, addressed to 2:300/7.
  dir_.Write("out/00C8006E.OUT", PacketHeader(2, 300, 7, 0) + std::string(42, 'm'));
  SetLocalTime(out_ + "00C8006E.OUT", 2005, 6, 7, 8, 9, 10);
  dir_.Write("tmail/ABCD.PKT", PacketHeader(2, 300, 7, 0) + std::string(2, 'm'));
  SetLocalTime(root_ + "/tmail/ABCD.PKT", 2004, 1, 1, 0, 0, 0);
  // Too short to hold a header: shown, counted for no link.
  dir_.Write("tmail/SHORT.PKT", std::string(40, 's'));

  ViewState view(HostFileSystem());
  view.zone = 2;
  ScanDirectory(view, out_);
  ScanDirectory(view, root_ + "/tmail");
  // Whole packets count, header included: 58 + 42 and 58 + 2 bytes make 160. Both scans add to the
  // one link, which keeps the older of the two times.
  std::map<std::string, Sums> expected = {{"2:300/7", {160, 0, 0, Packed(2004, 1, 1, 0, 0, 0)}}};
  EXPECT_EQ(Links(view), expected);
}

TEST_F(ReportScanTest, ReadPacketHeaderTakesTheFourDestinationWords) {
  dir_.Write("out/A.PKT", PacketHeader(3, 5020, 1042, 17));
  SetLocalTime(out_ + "A.PKT", 2020, 12, 31, 23, 59, 58);
  dir_.Write("out/B.PKT", std::string(57, '\0'));

  ViewState view(HostFileSystem());
  view.zone = 2;
  uint32_t fileTime = 0;
  FidoAddress destination;
  ASSERT_TRUE(ReadPacketHeader(view, out_ + "A.PKT", out_ + "A.PKT", destination, fileTime));
  EXPECT_EQ(AddressText(destination, true), "3:5020/1042.17");
  EXPECT_EQ(fileTime, Packed(2020, 12, 31, 23, 59, 58));
  EXPECT_EQ(view.currentAddress, FidoAddress{});

  destination = FidoAddress{};
  // B.PKT is one byte short of the 58 that a header takes, and NONE.PKT does not exist. The
  // destination was reset first because the successful call had filled it.
  EXPECT_FALSE(ReadPacketHeader(view, out_ + "B.PKT", out_ + "B.PKT", destination, fileTime));
  EXPECT_FALSE(ReadPacketHeader(view, out_ + "NONE.PKT", out_ + "NONE.PKT", destination, fileTime));
  EXPECT_EQ(destination, FidoAddress{});
}

TEST_F(ReportScanTest, EmptyOrMissingDirectoryAddsNothing) {
  ViewState view(HostFileSystem());
  view.zone = 2;
  ScanDirectory(view, "");
  ScanDirectory(view, root_ + "/nowhere/");
  ScanDirectory(view, out_);
  EXPECT_TRUE(view.links.records.empty());
}

}  // namespace
