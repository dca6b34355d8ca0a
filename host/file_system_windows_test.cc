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
#include "host/utf16_windows.h"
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

// The console's text where it takes no UTF-8: the frames, bullets and
// triangles of the report and the banner in code page 437.
TEST(WindowsConsole, Cp437OfUtf8) {
  EXPECT_EQ(Cp437OfUtf8("KELVA \u2219 \u2554\u2550\u2557 \u2551"), "KELVA \xF9 \xC9\xCD\xBB \xBA");
  EXPECT_EQ(Cp437OfUtf8("\u25BA\u25C4 caf\u00E9"), "\x10\x11 caf\x82");
  EXPECT_EQ(Cp437OfUtf8("\u20AC"), "?");
}

// A path longer than MAX_PATH reaches the system made full behind the
// prefix that lifts the limit; a shorter one as it is.
TEST(WindowsPaths, LongPathsGetThePrefixThatLiftsTheLimit) {
  const std::wstring part(100, L'p');
  const std::wstring deep = part + L"\\" + part + L"\\" + part;
  const struct {
    std::wstring given;
    std::wstring system;
  } cases[] = {
      {L"C:\\fido\\outb\\00640007.flo", L"C:\\fido\\outb\\00640007.flo"},
      {L"C:\\fido\\..\\" + deep, L"\\\\?\\C:\\" + deep},
      {L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
      {L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemPath(c.given), c.system);
}

// An outbound deeper than MAX_PATH: every operation reaches its files.
TEST_F(WindowsFileSystem, WorksBeyondMaxPath) {
  std::string deep;
  const std::string part(90, 'd');
  for (int level = 0; level < 4; ++level) {
    deep += part + "/";
    ASSERT_EQ(fs.MakeDirectory(AsGiven, At(deep)), HostOk) << level;
  }
  ASSERT_GT(At(deep).size(), 300u);
  Put(deep + "00640007.flo", "^a\r\n");
  OpenFile directory;
  ASSERT_EQ(fs.Open(AsGiven, At(deep), OpenMode::Directory, directory), HostOk);
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListDirectory(directory, names), HostOk);
  EXPECT_EQ(names, (std::vector<std::string>{"00640007.flo"}));
  FileFacts facts;
  ASSERT_EQ(fs.Stat(directory, "00640007.flo", false, facts), HostOk);
  EXPECT_EQ(facts.size, 4);
  OpenFile flag;
  ASSERT_EQ(fs.TakeFlag(directory, "00640007.bsy", "1\n", flag), HostOk);
  ASSERT_EQ(fs.DropFlag(), HostOk);
  fs.Close(directory);
  // A report as VIEW writes it: a temporary file renamed onto its name.
  OpenFile report;
  std::string temporary;
  ASSERT_EQ(fs.Open(AsGiven, At(deep), OpenMode::Directory, directory), HostOk);
  ASSERT_EQ(fs.CreateTemporary(directory, "report", report, temporary), HostOk);
  ASSERT_EQ(fs.Write(report, "r", 1), HostOk);
  ASSERT_EQ(fs.Close(report), HostOk);
  ASSERT_EQ(fs.Rename(directory, temporary, "report.txt"), HostOk);
  fs.KeepTemporary();
  fs.Close(directory);
  ASSERT_EQ(fs.Remove(AsGiven, At(deep + "00640007.flo"), false), HostOk);
  ASSERT_EQ(fs.Remove(AsGiven, At(deep + "report.txt"), false), HostOk);
}

// A long path ("\\?\C:\...") is taken as written, with no separator
// doubled or dropped: the outbound is listed and a flag taken in it by
// such a path, and a walk down from the drive's root opens each directory.
TEST_F(WindowsFileSystem, TakesLongPaths) {
  Put("0000FFFE.MO0", "y");
  ASSERT_GE(dir.path.size(), 3u);
  ASSERT_EQ(dir.path.substr(1, 2), ":/");
  const std::string longPath = "//?/" + dir.path;
  OpenFile outbound;
  ASSERT_EQ(fs.Open(AsGiven, longPath, OpenMode::Directory, outbound), HostOk);
  std::vector<std::string> names;
  EXPECT_EQ(fs.ListDirectory(outbound, names), HostOk);
  EXPECT_EQ(names, std::vector<std::string>{"0000FFFE.MO0"});
  OpenFile flag;
  ASSERT_EQ(fs.TakeFlag(outbound, "00640007.bsy", "1\n", flag), HostOk);
  // Its draft beside it is gone.
  EXPECT_EQ(fs.ListDirectory(outbound, names), HostOk);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0000FFFE.MO0", "00640007.bsy"}));
  EXPECT_EQ(fs.DropFlag(), HostOk);
  fs.Close(outbound);
  OpenFile below;
  ASSERT_EQ(fs.OpenBelow("//?/" + dir.path.substr(0, 3), dir.path.substr(3), below), HostOk);
  EXPECT_EQ(fs.ListDirectory(below, names), HostOk);
  EXPECT_EQ(names, std::vector<std::string>{"0000FFFE.MO0"});
  fs.Close(below);
}

// A directory named with backslashes holds the report's temporary file,
// renamed there onto the report's name.
TEST_F(WindowsFileSystem, WritesTheReportInADirectoryNamedWithBackslashes) {
  ASSERT_EQ(fs.MakeDirectory(AsGiven, At("prom")), HostOk);
  Put("prom/kelva.prom", "old\n");
  std::string native = At("prom");
  for (char& c : native) c = c == '/' ? '\\' : c;
  OpenFile directory;
  ASSERT_EQ(fs.Open(AsGiven, native, OpenMode::Directory, directory), HostOk);
  OpenFile report;
  std::string temporary;
  ASSERT_EQ(fs.CreateTemporary(directory, ".kelva.prom.", report, temporary), HostOk);
  ASSERT_EQ(fs.Write(report, "new\n", 4), HostOk);
  ASSERT_EQ(fs.Close(report), HostOk);
  ASSERT_EQ(fs.CheckWritable(directory, "kelva.prom"), HostOk);
  ASSERT_EQ(fs.Rename(directory, temporary, "kelva.prom"), HostOk);
  fs.KeepTemporary();
  fs.Close(directory);
  FileFacts facts;
  ASSERT_EQ(fs.Stat(AsGiven, At("prom/kelva.prom"), false, facts), HostOk);
  EXPECT_EQ(facts.size, 4);
}

}  // namespace

#endif
