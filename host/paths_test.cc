/*
 * Checks how directory parameters expand to full paths, with the current directory passed in as an
 * argument. Each expected expansion uses forward slashes and ends in one. The expansion tables
 * differ between POSIX and Windows, while splitting and joining are checked on both.
 */
#include <gtest/gtest.h>

#include "host/paths.h"

namespace {

#ifndef _WIN32
// POSIX paths: Windows reads "//" as the start of a share.
TEST(OutboundPath, ExpandsLexically) {
  struct Case {
    const char* parameter;
    const char* expected;
  };
  // Surplus ".." steps stop at the root: four of them from the two-level /home/fido still give
  // "/".
  const Case cases[] = {
      {"out", "/home/fido/out/"},
      {"out/", "/home/fido/out/"},
      {"Out", "/home/fido/Out/"},
      {"./out", "/home/fido/out/"},
      {"../out", "/home/out/"},
      {"../../../..", "/"},
      {"/var/spool//ftn/./out/", "/var/spool/ftn/out/"},
      {"/var/spool/ftn/out/../in", "/var/spool/ftn/in/"},
      {"/", "/"},
      {"//", "/"},
      {"out.pnt/..", "/home/fido/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandDirectoryPath(c.parameter, "/home/fido"), c.expected) << c.parameter;
}
#endif

TEST(Paths, DirectoryPartAndJoin) {
  EXPECT_EQ(DirectoryPart("/var/out/*.*"), "/var/out/");
  EXPECT_EQ(DirectoryPart("name.txt"), "");
  EXPECT_EQ(DirectoryPart("/x"), "/");
  EXPECT_EQ(AsDirectory("/var/out"), "/var/out/");
  EXPECT_EQ(AsDirectory("/var/out/"), "/var/out/");
  // Empty stays empty, since an added slash would turn it into the root.
  EXPECT_EQ(AsDirectory(""), "");
  EXPECT_EQ(JoinPath("/var/out/", "00640007.flo"), "/var/out/00640007.flo");
}

}  // namespace

#ifdef _WIN32
// Windows paths keep their drive or share, take '\' as '/', and take the
// current directory's drive where they name none.
TEST(Paths, ExpandsWindowsDirectoryPaths) {
  struct Case {
    const char* parameter;
    const char* expected;
  };
  // "c:outb" matches the current drive whatever its case, so it lands under C:/fido; "E:outb"
  // names another drive and starts at its root. Surplus ".." never removes the server and share.
  const Case cases[] = {
      {"C:\\fido\\outb", "C:/fido/outb/"},
      {"C:/fido/outb/", "C:/fido/outb/"},
      {"D:\\fido\\..\\..\\outb", "D:/outb/"},
      {"outb", "C:/fido/outb/"},
      {"..\\outb.002\\.", "C:/outb.002/"},
      {"\\binkd\\outb", "C:/binkd/outb/"},
      {"c:outb", "C:/fido/outb/"},
      {"E:outb", "E:/outb/"},
      {"\\\\server\\share\\fido\\outb", "//server/share/fido/outb/"},
      {"//server/share/fido/../../..", "//server/share/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandDirectoryPath(c.parameter, "C:\\fido"), c.expected) << c.parameter;
  EXPECT_EQ(ExpandDirectoryPath("outb", "//server/share/fido"), "//server/share/fido/outb/");
}
#endif
