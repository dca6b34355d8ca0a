// What the Windows file system does beyond the contract that every file
// system keeps (file_system_test.cc): share modes that keep other writers
// off a flow file, UTF-8 names over UTF-16 ones, and the paths that
// Windows takes.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "tests/unit/temp_dir.h"

namespace {

class WindowsFileSystem : public testing::Test {
 protected:
  FileSystem& fs = HostNativeFileSystem();
  TempDir dir;

  std::string At(const std::string& name) const { return dir.path + name; }

  void Put(const std::string& name, const std::string& bytes) {
    OpenFile file;
    ASSERT_EQ(fs.Open(AsGiven, At(name), OpenMode::Create, file), HostOk) << name;
    ASSERT_EQ(fs.Write(file, bytes.data(), bytes.size()), HostOk);
    ASSERT_EQ(fs.Close(file), HostOk);
  }
};

// A flow file being appended to has no other writer; readers may look on,
// and a reader's handle keeps nobody from appending.
TEST_F(WindowsFileSystem, AppendKeepsOtherWritersOff) {
  Put("00640007.flo", "^a\r\n");
  OpenFile reader;
  ASSERT_EQ(fs.Open(AsGiven, At("00640007.flo"), OpenMode::Read, reader), HostOk);
  OpenFile appender;
  ASSERT_EQ(fs.Open(AsGiven, At("00640007.flo"), OpenMode::Append, appender), HostOk);
  const struct {
    OpenMode mode;
    HostError error;
  } others[] = {
      {OpenMode::Append, HostAccessDenied},
      {OpenMode::Create, HostAccessDenied},
      {OpenMode::Write, HostAccessDenied},
      {OpenMode::Read, HostOk},
  };
  for (const auto& other : others) {
    OpenFile second;
    EXPECT_EQ(fs.Open(AsGiven, At("00640007.flo"), other.mode, second), other.error) << static_cast<int>(other.mode);
    if (second.IsOpen()) fs.Close(second);
  }
  // Each write lands at the end, wherever the reads stand.
  char first[2];
  size_t got = 0;
  ASSERT_EQ(fs.Read(appender, first, 2, got), HostOk);
  ASSERT_EQ(fs.Write(appender, "^b\r\n", 4), HostOk);
  ASSERT_EQ(fs.Close(appender), HostOk);
  std::string text(16, '\0');
  ASSERT_EQ(fs.ReadAt(reader, 0, text.data(), text.size(), got), HostOk);
  EXPECT_EQ(text.substr(0, got), "^a\r\n^b\r\n");
  fs.Close(reader);
}

// Names go to Windows as UTF-16 and come back as the same UTF-8; Windows
// finds a name in any case.
TEST_F(WindowsFileSystem, KeepsUtf8NamesAndFindsThemInAnyCase) {
  const std::string name = "caf\xC3\xA9 \xE2\x88\x99.flo";
  Put(name, "x");
  Put("0000FFFE.MO0", "y");
  OpenFile root;
  ASSERT_EQ(fs.Open(AsGiven, dir.path, OpenMode::Directory, root), HostOk);
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListDirectory(root, names), HostOk);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0000FFFE.MO0", name}));
  FileFacts upper;
  FileFacts lower;
  ASSERT_EQ(fs.Stat(root, "0000FFFE.MO0", false, upper), HostOk);
  ASSERT_EQ(fs.Stat(root, "0000fffe.mo0", false, lower), HostOk);
  EXPECT_EQ(upper.identity, lower.identity);
  fs.Close(root);
}

// Windows paths as the operator writes them reach the same files as the
// program's own, '\' or '/' between the parts.
TEST_F(WindowsFileSystem, TakesBackslashesAsSeparators) {
  OpenFile file;
  ASSERT_EQ(fs.MakeDirectory(AsGiven, At("outb")), HostOk);
  Put("outb/00640007.flo", "^f\r\n");
  std::string native = At("outb\\00640007.flo");
  for (char& c : native) c = c == '/' ? '\\' : c;
  ASSERT_EQ(fs.Open(AsGiven, native, OpenMode::Read, file), HostOk);
  FileFacts facts;
  ASSERT_EQ(fs.StatOpen(file, facts), HostOk);
  EXPECT_EQ(facts.size, 4);
  EXPECT_TRUE(facts.IsRegular());
  EXPECT_EQ(facts.permissions, 0644u);
  fs.Close(file);
}

// A report named with backslashes is written where the name says: its
// target comes back in the program's form, whose directory part the
// temporary file goes to.
TEST_F(WindowsFileSystem, FollowsBackslashesToTheProgramsForm) {
  ASSERT_EQ(fs.MakeDirectory(AsGiven, At("prom")), HostOk);
  Put("prom/kelva.prom", "old\n");
  for (const char* name : {"prom\\kelva.prom", "prom\\new.prom"}) {
    std::string native = At(name);
    for (char& c : native) c = c == '/' ? '\\' : c;
    std::string target;
    bool exists = false;
    FileFacts facts;
    ASSERT_EQ(fs.FollowLinks(native, target, exists, facts), HostOk) << name;
    std::string expected = At(name);
    std::replace(expected.begin(), expected.end(), '\\', '/');
    EXPECT_EQ(target, expected);
    EXPECT_EQ(exists, std::string(name) == "prom\\kelva.prom") << name;
  }
}

}  // namespace

#endif
