/*
 * Pins the text-only rules of path handling with literal inputs: relative parameters expand from
 * the one current directory /home/fido, and the tests create no files or directories first.
 */
#include <gtest/gtest.h>

#include "host/paths.h"

namespace {

// Going above the root stays at the root: four steps up from /home/fido, which is two levels deep,
// give "/".
TEST(OutboundPath, ExpandsLexically) {
  struct Case {
    const char* parameter;
    const char* expected;
  };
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

TEST(Paths, DirectoryPartAndJoin) {
  EXPECT_EQ(DirectoryPart("/var/out/*.*"), "/var/out/");
  EXPECT_EQ(DirectoryPart("name.txt"), "");
  EXPECT_EQ(DirectoryPart("/x"), "/");
  EXPECT_EQ(AsDirectory("/var/out"), "/var/out/");
  EXPECT_EQ(AsDirectory("/var/out/"), "/var/out/");
  EXPECT_EQ(AsDirectory(""), "");
  EXPECT_EQ(JoinPath("/var/out/", "00640007.flo"), "/var/out/00640007.flo");
}

}  // namespace
