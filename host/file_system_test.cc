// What the commands rely on from a file system, held against both the
// host's own (in a temporary directory) and the one in memory, so that
// tests on the one in memory tell of the disk.
#include <gtest/gtest.h>
#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/file_system_memory.h"
#include "tests/unit/temp_dir.h"

namespace {

// A file system with an empty directory to work in, and a way to put a
// symbolic link there, which a FileSystem cannot make.
struct Subject {
  virtual ~Subject() = default;
  virtual FileSystem& Files() = 0;
  virtual void Link(const std::string& path, const std::string& target) = 0;
  virtual bool WritesReadOnlyFiles() const = 0;
  // Whether Link makes a link: Wine's disk has none to make.
  virtual bool MakesLinks() const { return true; }
  std::string root;  // with '/' at its end
};

struct Disk : Subject {
  TempDir dir;
  Disk() { root = dir.path; }
  FileSystem& Files() override { return HostNativeFileSystem(); }
#ifdef _WIN32
  void Link(const std::string&, const std::string&) override {}
  // Wine run by root writes a file whatever its read-only attribute says;
  // a probe file tells.
  bool WritesReadOnlyFiles() const override {
    namespace fs = std::filesystem;
    const std::string probe = root + "read-only probe";
    std::ofstream(probe) << "x";
    fs::permissions(probe, fs::perms::owner_write, fs::perm_options::remove);
    const bool writes = std::ofstream(probe, std::ios::app).good();
    fs::permissions(probe, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(probe);
    return writes;
  }
  bool MakesLinks() const override {
    return false;
  }
#else
  void Link(const std::string& path, const std::string& target) override {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  }
  // Root may write any file.
  bool WritesReadOnlyFiles() const override {
    return geteuid() == 0;
  }
#endif
};

struct Memory : Subject {
  MemoryFileSystem files;
  Memory() {
    root = "/work/";
    // The root has to be added before a test can put names in it.
    files.AddDirectory(root);
  }
  FileSystem& Files() override { return files; }
  void Link(const std::string& path, const std::string& target) override { files.AddLink(path, target); }
  bool WritesReadOnlyFiles() const override { return false; }
};

enum class Where : uint8_t { Disk, Memory };

// GoogleTest finds this function through the type of its argument. The suite's name generator at
// the end relies on it, so it may write only letters, digits and underscores, and a different text
// for each value.
void PrintTo(Where where, std::ostream* out) {
  *out << (where == Where::Disk ? "Disk" : "Memory");
}

class FileSystemContract : public testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    if (GetParam() == Where::Disk) {
      subject = std::make_unique<Disk>();
    } else {
      subject = std::make_unique<Memory>();
    }
  }

  FileSystem& Files() { return subject->Files(); }
  std::string At(const std::string& name) const { return subject->root + name; }
  void Link(const std::string& name, const std::string& target) { subject->Link(At(name), target); }
  bool Links() const { return subject->MakesLinks(); }

  void Put(const std::string& name, const std::string& bytes) {
    OpenFile file;
    // Create empties a file that exists, so a second Put of the same name replaces its bytes.
    ASSERT_EQ(Files().Open(AsGiven, At(name), OpenMode::Create, file), HostOk) << name;
    ASSERT_EQ(Files().Write(file, bytes.data(), bytes.size()), HostOk);
    ASSERT_EQ(Files().Close(file), HostOk);
  }

  void Directory(const std::string& name) { ASSERT_EQ(Files().MakeDirectory(AsGiven, At(name)), HostOk) << name; }

  // The rest of an open file from where its reads stand.
  std::string ReadRest(OpenFile file) {
    std::string text;
    // A small buffer makes longer files take several reads: ten bytes come as 7, then 3, then 0,
    // which ends the loop. An error ends it too, leaving the text read so far.
    char buffer[7];
    size_t got = 0;
    while (Files().Read(file, buffer, sizeof buffer, got) == HostOk && got > 0) text.append(buffer, got);
    return text;
  }

  // A file's bytes, or "<error N>".
  std::string Text(const std::string& name) {
    OpenFile file;
    // HostOk is 0, so the branch is taken for any failure. The error becomes part of the text,
    // where a comparison with the expected bytes shows it.
    if (HostError error = Files().Open(AsGiven, At(name), OpenMode::Read, file)) {
      return "<error " + std::to_string(error) + ">";
    }
    std::string text = ReadRest(file);
    Files().Close(file);
    return text;
  }

  HostError StatError(const std::string& name) {
    FileFacts facts;
    // Links are not followed, so HostNotFound here means that the name itself is gone; a dangling
    // link still answers HostOk.
    return Files().Stat(AsGiven, At(name), false, facts);
  }

  FileFacts Facts(const std::string& name, bool follow = true) {
    FileFacts facts;
    // EXPECT is used because ASSERT works only in functions that return void. After a failure the
    // caller gets empty facts.
    EXPECT_EQ(Files().Stat(AsGiven, At(name), follow, facts), HostOk) << name;
    return facts;
  }

  // The caller owns the handle and has to close it.
  OpenFile OpenDirectory(const std::string& name) {
    OpenFile directory;
    EXPECT_EQ(Files().Open(AsGiven, At(name), OpenMode::Directory, directory), HostOk) << name;
    return directory;
  }

  // The names of a directory, listed through a handle of it, sorted.
  std::vector<std::string> Names(const std::string& name) {
    OpenFile directory = OpenDirectory(name);
    std::vector<std::string> names;
    EXPECT_EQ(Files().ListDirectory(directory, names), HostOk);
    Files().Close(directory);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<Subject> subject;
};

TEST_P(FileSystemContract, ListsNamesWithTheirFacts) {
  // Names that differ in case only, and a name that is no UTF-8.
  if (!Links()) GTEST_SKIP() << "Windows folds case, keeps UTF-16 names and makes no links here";
  for (const char* name : {"b", "B", "a.txt", "_x", "\xE9"}) Put(name, "12345");
  Directory("d");
  Link("link", "a.txt");
  Link("dangling", "nothing");

  OpenFile directory = OpenDirectory("");
  std::vector<std::string> names;
  ASSERT_EQ(Files().ListDirectory(directory, names), HostOk);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "_x", "a.txt", "b", "d", "dangling", "link", "\xE9"}));

  // The names' facts, taken through the open directory, links followed.
  std::vector<FileFacts> facts(names.size());
  std::vector<HostError> looked(names.size());
  for (size_t k = 0; k < names.size(); ++k) looked[k] = Files().Stat(directory, names[k], true, facts[k]);
  Files().Close(directory);
  EXPECT_EQ(looked[2], HostOk);
  EXPECT_TRUE(facts[2].IsRegular());
  EXPECT_EQ(facts[2].size, 5);
  EXPECT_TRUE(facts[4].IsDirectory());
  EXPECT_EQ(looked[5], HostNotFound);
  // A link is looked at where it leads.
  EXPECT_EQ(looked[6], HostOk);
  EXPECT_TRUE(facts[6].IsRegular());
  EXPECT_EQ(facts[6].identity, facts[2].identity);
  EXPECT_NE(facts[3].identity, facts[2].identity);

  OpenFile none;
  EXPECT_EQ(Files().Open(AsGiven, At("missing/"), OpenMode::Directory, none), HostNotFound);
  EXPECT_EQ(Files().Open(AsGiven, At("b"), OpenMode::Directory, none), HostPathNotFound);
  EXPECT_FALSE(none.IsOpen());
}

TEST_P(FileSystemContract, StatsThroughAnOpenDirectoryAsByPath) {
  Directory("d");
  Put("d/f", "xy");
  Link("d/l", "f");
  OpenFile directory = OpenDirectory("d");
  FileFacts facts;
  ASSERT_EQ(Files().Stat(directory, "f", true, facts), HostOk);
  EXPECT_EQ(facts.size, 2);
  EXPECT_EQ(facts.identity, Facts("d/f").identity);
  if (Links()) {
    ASSERT_EQ(Files().Stat(directory, "l", false, facts), HostOk);
    EXPECT_EQ(facts.kind, FileKind::Link);
    EXPECT_EQ(Facts("d/l", false).kind, FileKind::Link);
    ASSERT_EQ(Files().Stat(directory, "l", true, facts), HostOk);
    EXPECT_EQ(facts.identity, Facts("d/f").identity);
  }
  EXPECT_EQ(Files().Stat(directory, "missing", true, facts), HostNotFound);
  EXPECT_EQ(Files().Close(directory), HostOk);
  EXPECT_FALSE(directory.IsOpen());
}

// A directory opens for reading, by path and inside its parent, and every
// read of it fails: it holds no bytes that a file's reader could take.
TEST_P(FileSystemContract, DirectoryOpenedForReadingCannotBeRead) {
  Directory("dir");
  OpenFile root = OpenDirectory("");
  for (const OpenFile& at : {AsGiven, root}) {
    OpenFile file;
    ASSERT_EQ(Files().Open(at, at.IsOpen() ? std::string("dir") : At("dir"), OpenMode::Read, file), HostOk);
    char buffer[16];
    size_t got = 1;
    EXPECT_EQ(Files().Read(file, buffer, sizeof buffer, got), HostAccessDenied);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(Files().ReadAt(file, 0, buffer, sizeof buffer, got), HostAccessDenied);
    EXPECT_EQ(Files().Close(file), HostOk);
  }
  Files().Close(root);
}

// Each failing open, made by path and again inside the open directory;
// none of them changes anything.
TEST_P(FileSystemContract, OpensFailAsTheHostSays) {
  Put("file", "abc");
  Directory("dir");
  Link("link", "file");
  const struct {
    OpenMode mode;
    const char* name;
    HostError error;
  } cases[] = {
      {OpenMode::Read, "missing", HostNotFound},
      {OpenMode::Read, "nodir/file", HostNotFound},  // a missing directory on the way
      {OpenMode::Read, "file/x", HostPathNotFound},  // a file on the way
      {OpenMode::ReadNoFollow, "link", HostPathNotFound},
      {OpenMode::Append, "link", HostPathNotFound},
      {OpenMode::Append, "missing", HostNotFound},
      {OpenMode::Append, "dir", HostAccessDenied},
      {OpenMode::Write, "dir", HostAccessDenied},
      {OpenMode::Write, "missing", HostNotFound},
      {OpenMode::Create, "dir", HostAccessDenied},
      {OpenMode::Create, "nodir/new", HostNotFound},
      {OpenMode::CreateNew, "file", HostExists},
      {OpenMode::CreateNew, "link", HostExists},
      {OpenMode::Directory, "file", HostPathNotFound},
      {OpenMode::Directory, "missing", HostNotFound},
  };
  OpenFile root = OpenDirectory("");
  for (const auto& test : cases) {
    if (!Links() && std::string(test.name) == "link") continue;
    OpenFile file;
    EXPECT_EQ(Files().Open(AsGiven, At(test.name), test.mode, file), test.error) << test.name;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Files().Open(root, test.name, test.mode, file), test.error) << test.name << " in the directory";
  }
  // Created by path, a link's file is emptied; inside a directory the link
  // is refused.
  if (!Links()) {
    Files().Close(root);
    return;
  }
  OpenFile file;
  EXPECT_EQ(Files().Open(root, "link", OpenMode::Create, file), HostPathNotFound);
  EXPECT_EQ(Text("file"), "abc");
  ASSERT_EQ(Files().Open(AsGiven, At("link"), OpenMode::Create, file), HostOk);
  Files().Close(file);
  EXPECT_EQ(Text("file"), "");
  Files().Close(root);
}

TEST_P(FileSystemContract, AppendsAndReadsBack) {
  Put("flow", "abc");
  OpenFile file;
  ASSERT_EQ(Files().Open(AsGiven, At("flow"), OpenMode::Append, file), HostOk);
  // Reads of a file opened for appending start at its beginning, while writes go to its end, here
  // after "abc".
  EXPECT_EQ(ReadRest(file), "abc");
  ASSERT_EQ(Files().Write(file, "de", 2), HostOk);
  ASSERT_EQ(Files().Close(file), HostOk);
  EXPECT_EQ(Text("flow"), "abcde");

  // A read at an offset leaves the reads from the start where they were.
  ASSERT_EQ(Files().Open(AsGiven, At("flow"), OpenMode::Read, file), HostOk);
  char buffer[8];
  size_t got = 0;
  ASSERT_EQ(Files().ReadAt(file, 1, buffer, 3, got), HostOk);
  EXPECT_EQ(std::string(buffer, got), "bcd");
  // Offset 9 lies beyond the five bytes. That is the end of the file and no failure: HostOk with
  // nothing read.
  ASSERT_EQ(Files().ReadAt(file, 9, buffer, 3, got), HostOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadRest(file), "abcde");
  EXPECT_EQ(Files().Write(file, "x", 1), HostBadHandle);
  // Close resets only the handle it is given, so this copy still carries the old token. Nothing is
  // opened between the Close and the Read, so on disk the descriptor number cannot have been given
  // out again.
  OpenFile closed = file;
  ASSERT_EQ(Files().Close(file), HostOk);
  EXPECT_EQ(Files().Read(closed, buffer, 1, got), HostBadHandle);
}

TEST_P(FileSystemContract, TruncatesAndEmpties) {
  Put("f", "abcdef");
  OpenFile file;
  ASSERT_EQ(Files().Open(AsGiven, At("f"), OpenMode::Append, file), HostOk);
  // "abcdef" is cut to "ab"; the append then lands at the new end, offset 2, giving "abZ" and a
  // size of 3.
  ASSERT_EQ(Files().Truncate(file, 2), HostOk);
  ASSERT_EQ(Files().Write(file, "Z", 1), HostOk);
  FileFacts facts;
  ASSERT_EQ(Files().StatOpen(file, facts), HostOk);
  EXPECT_EQ(facts.size, 3);
  Files().Close(file);
  EXPECT_EQ(Text("f"), "abZ");

  ASSERT_EQ(Files().Open(AsGiven, At("f"), OpenMode::Read, file), HostOk);
  // Truncating through a handle opened for reading answers HostFailed, whereas a write through
  // such a handle answers HostBadHandle.
  EXPECT_EQ(Files().Truncate(file, 0), HostFailed);
  Files().Close(file);
  EXPECT_EQ(Text("f"), "abZ");

  // Opened for writing, or created over it, a file starts empty.
  ASSERT_EQ(Files().Open(AsGiven, At("f"), OpenMode::Write, file), HostOk);
  Files().Close(file);
  EXPECT_EQ(Text("f"), "");
  Put("g", "old");
  Put("g", "new");
  EXPECT_EQ(Text("g"), "new");
}

// Every name below the base is taken without following a link; the base
// itself may be reached through one.
TEST_P(FileSystemContract, OpensBelowWithoutFollowingLinks) {
  Directory("a");
  Directory("a/b");
  Put("a/f", "");
  Link("la", "a");
  Link("a/lb", "b");
  OpenFile directory;
  const struct {
    std::string base;
    const char* relative;
    HostError error;
    bool throughLink;
  } cases[] = {
      {At(""), "a/b", HostOk, false},           {At("la/"), "b", HostOk, true},
      {At(""), "a/lb", HostPathNotFound, true}, {At(""), "la/b", HostPathNotFound, true},
      {At(""), "a/f", HostPathNotFound, false}, {At(""), "a/missing", HostNotFound, false},
  };
  for (const auto& test : cases) {
    if (test.throughLink && !Links()) continue;
    EXPECT_EQ(Files().OpenBelow(test.base, test.relative, directory), test.error) << test.base << test.relative;
    EXPECT_EQ(directory.IsOpen(), test.error == HostOk);
    Files().Close(directory);
  }
  ASSERT_EQ(Files().OpenBelow(At(""), "a/b", directory), HostOk);
  OpenFile file;
  ASSERT_EQ(Files().Open(directory, "x", OpenMode::CreateNew, file), HostOk);
  ASSERT_EQ(Files().Write(file, "in b", 4), HostOk);
  Files().Close(file);
  Files().Close(directory);
  EXPECT_EQ(Text("a/b/x"), "in b");
}

TEST_P(FileSystemContract, RemovesFilesLinksAndEmptyDirectories) {
  Put("f", "kept");
  Directory("d");
  Directory("full");
  Put("full/x", "");
  Link("l", "f");
  if (Links()) {
    EXPECT_EQ(Files().Remove(AsGiven, At("l"), false), HostOk);
    EXPECT_EQ(StatError("l"), HostNotFound);
    EXPECT_EQ(Text("f"), "kept");
  }
  EXPECT_EQ(Files().Remove(AsGiven, At("d"), false), HostAccessDenied);
  EXPECT_EQ(Files().Remove(AsGiven, At("f"), true), HostPathNotFound);
  EXPECT_EQ(Files().Remove(AsGiven, At("full"), true), HostFailed);
  EXPECT_EQ(Files().Remove(AsGiven, At("d"), true), HostOk);
  EXPECT_EQ(Files().Remove(AsGiven, At("f"), false), HostOk);
  EXPECT_EQ(Files().Remove(AsGiven, At("f"), false), HostNotFound);
  OpenFile full = OpenDirectory("full");
  EXPECT_EQ(Files().Remove(full, "x", false), HostOk);
  Files().Close(full);
  EXPECT_EQ(Names(""), std::vector<std::string>{"full"});
}

TEST_P(FileSystemContract, RenameReplacesInOneStep) {
  Put("new", "fresh");
  Put("old", "stale");
  Directory("d");
  Put("target", "kept");
  Link("link", At("target"));
  const FileIdentity moved = Facts("new").identity;
  OpenFile here = OpenDirectory("");
  ASSERT_EQ(Files().Rename(here, "new", "old"), HostOk);
  EXPECT_EQ(Text("old"), "fresh");
  EXPECT_EQ(Facts("old").identity, moved);
  EXPECT_EQ(StatError("new"), HostNotFound);
  EXPECT_EQ(Files().Rename(here, "new", "other"), HostNotFound);
  EXPECT_EQ(Files().Rename(here, "old", "d"), HostAccessDenied);
  EXPECT_EQ(Files().Rename(here, "old", "nodir/x"), HostNotFound);
  // A link in the place is replaced itself; where it led stays as it was.
  if (Links()) {
    ASSERT_EQ(Files().Rename(here, "old", "link"), HostOk);
    EXPECT_EQ(Text("target"), "kept");
    FileFacts facts;
    ASSERT_EQ(Files().Stat(AsGiven, At("link"), false, facts), HostOk);
    EXPECT_TRUE(facts.IsRegular());
  }
  Files().Close(here);
}

TEST_P(FileSystemContract, MakesDirectoriesOnlyWhereTheNameIsFree) {
  Put("f", "");
  Directory("d");
  Link("dangling", "nothing");
  for (const char* name : {"f", "d", "dangling"}) {
    if (!Links() && std::string(name) == "dangling") continue;
    EXPECT_EQ(Files().MakeDirectory(AsGiven, At(name)), HostExists) << name;
  }
  EXPECT_EQ(Files().MakeDirectory(AsGiven, At("missing/d")), HostNotFound);
  OpenFile d = OpenDirectory("d");
  EXPECT_EQ(Files().MakeDirectory(d, "sub"), HostOk);
  Files().Close(d);
  EXPECT_TRUE(Facts("d/sub").IsDirectory());
}

TEST_P(FileSystemContract, DropsTheFlagItTook) {
  OpenFile directory = OpenDirectory("");
  OpenFile flag;
  ASSERT_EQ(Files().TakeFlag(directory, "node.bsy", "123\n", flag), HostOk);
  // There with its content, and nothing else made beside it.
  EXPECT_EQ(Text("node.bsy"), "123\n");
  EXPECT_EQ(Names(""), std::vector<std::string>{"node.bsy"});
  // Closing the flag's handle leaves it open for the flag.
  OpenFile kept = flag;
  EXPECT_EQ(Files().Close(flag), HostOk);
  FileFacts facts;
  EXPECT_EQ(Files().StatOpen(kept, facts), HostOk);
  EXPECT_EQ(facts.size, 4);
  // Taken: by a flag, or by a link in its place, whose target is not made;
  // and one flag at a time.
  std::vector<std::string> taken = {"node.bsy", "other.bsy"};
  if (Links()) {
    Link("link.bsy", "target");
    taken.push_back("link.bsy");
  }
  for (const std::string& name : taken) {
    OpenFile second;
    EXPECT_EQ(Files().TakeFlag(directory, name, "456\n", second), HostExists) << name;
    EXPECT_FALSE(second.IsOpen()) << name;
  }
  EXPECT_EQ(Text("node.bsy"), "123\n");
  taken.erase(taken.begin() + 1);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(Names(""), taken);
  if (Links()) {
    ASSERT_EQ(Files().Remove(AsGiven, At("link.bsy"), false), HostOk);
  }
  OpenFile second;
  EXPECT_EQ(Files().TakeFlag(directory, "a/b.bsy", "456\n", second), HostPathNotFound);
  EXPECT_EQ(Files().DropFlag(), HostOk);
  EXPECT_EQ(StatError("node.bsy"), HostNotFound);
  EXPECT_EQ(Files().DropFlag(), HostOk);

  // A flag that another program put in the place of ours is theirs. On
  // Windows a name that is removed while a handle holds its file open stays
  // until the handle closes, and no other file can take it meanwhile.
#ifdef _WIN32
  if (GetParam() == Where::Disk) {
    Files().Close(directory);
    return;
  }
#endif
  ASSERT_EQ(Files().TakeFlag(directory, "node.bsy", "123\n", flag), HostOk);
  ASSERT_EQ(Files().Remove(AsGiven, At("node.bsy"), false), HostOk);
  Put("node.bsy", "theirs");
  EXPECT_EQ(Files().DropFlag(), HostOk);
  EXPECT_EQ(Text("node.bsy"), "theirs");
  Files().Close(directory);
}

TEST_P(FileSystemContract, DropsTheTemporaryFileUnlessKept) {
  Directory("d");
  OpenFile d = OpenDirectory("d");
  OpenFile file;
  std::string name;
  ASSERT_EQ(Files().CreateTemporary(d, ".report.txt.", file, name), HostOk);
  EXPECT_EQ(name.rfind(".report.txt.", 0), 0u) << name;
  EXPECT_GT(name.size(), std::string(".report.txt.").size());
  Files().Close(file);
  EXPECT_EQ(Files().DropTemporary(), HostOk);
  EXPECT_TRUE(Names("d").empty());

  ASSERT_EQ(Files().CreateTemporary(d, ".report.txt.", file, name), HostOk);
  ASSERT_EQ(Files().Write(file, "whole", 5), HostOk);
  ASSERT_EQ(Files().Close(file), HostOk);
  ASSERT_EQ(Files().Rename(d, name, "report.txt"), HostOk);
  Files().KeepTemporary();
  EXPECT_EQ(Files().DropTemporary(), HostOk);
  EXPECT_EQ(Text("d/report.txt"), "whole");
  EXPECT_EQ(Names("d").size(), 1u);

  EXPECT_EQ(Files().CreateTemporary(d, "a/.r.", file, name), HostNotFound);
  EXPECT_FALSE(file.IsOpen());
  Files().Close(d);
}

// Below a confined directory nothing is reached through a symbolic link,
// by a path or through a directory opened there; the directory itself is
// reached as its path leads.
TEST_P(FileSystemContract, FollowsNoLinkBelowAConfinedDirectory) {
  if (!Links()) GTEST_SKIP() << "no symbolic links here";
  Directory("real");
  Directory("real/sub");
  Directory("elsewhere");
  Put("elsewhere/secret", "root's");
  Put("real/sub/file", "mine");
  Link("out", "real");
  Link("real/flow", At("elsewhere/secret"));
  Link("real/points", At("elsewhere"));
  Link("real/sub/flow", At("elsewhere/secret"));
  ASSERT_EQ(Files().Confine(At("out")), HostOk);
  ASSERT_EQ(Files().Confine(At("out/")), HostOk);

  FileFacts facts;
  ASSERT_EQ(Files().Stat(AsGiven, At("out"), true, facts), HostOk);
  EXPECT_TRUE(facts.IsDirectory());
  for (const char* name : {"out/flow", "out/points", "out/sub/flow"}) {
    ASSERT_EQ(Files().Stat(AsGiven, At(name), true, facts), HostOk) << name;
    EXPECT_EQ(facts.kind, FileKind::Link) << name;
    OpenFile file;
    EXPECT_EQ(Files().Open(AsGiven, At(name), OpenMode::Read, file), HostPathNotFound) << name;
    EXPECT_EQ(Files().Open(AsGiven, At(name), OpenMode::Directory, file), HostPathNotFound) << name;
  }
  EXPECT_EQ(Files().Stat(AsGiven, At("out/points/secret"), true, facts), HostPathNotFound);
  OpenFile below;
  EXPECT_EQ(Files().OpenBelow(At("out"), "points", below), HostPathNotFound);
  EXPECT_EQ(Text("out/sub/file"), "mine");

  // A directory opened below it follows no link either.
  ASSERT_EQ(Files().Open(AsGiven, At("out/sub"), OpenMode::Directory, below), HostOk);
  ASSERT_EQ(Files().Stat(below, "flow", true, facts), HostOk);
  EXPECT_EQ(facts.kind, FileKind::Link);
  OpenFile file;
  EXPECT_EQ(Files().Open(below, "flow", OpenMode::Read, file), HostPathNotFound);
  Files().Close(below);
  ASSERT_EQ(Files().OpenBelow(At("out/"), "sub/", below), HostOk);
  EXPECT_EQ(Files().Open(below, "flow", OpenMode::Read, file), HostPathNotFound);
  Files().Close(below);

  // Outside it, links are followed as before.
  Link("elsewhere/link", At("elsewhere/secret"));
  ASSERT_EQ(Files().Stat(AsGiven, At("elsewhere/link"), true, facts), HostOk);
  EXPECT_TRUE(facts.IsRegular());
  EXPECT_EQ(Files().Confine(At("missing")), HostNotFound);
  EXPECT_EQ(Files().Stat(AsGiven, At("missing/x"), true, facts), HostNotFound);
}

TEST_P(FileSystemContract, RefusesWritingAFileItsOwnerMayNotWrite) {
  Put("f", "x");
  OpenFile here = OpenDirectory("");
  EXPECT_EQ(Files().CheckWritable(here, "f"), HostOk);
  EXPECT_EQ(Files().CheckWritable(here, "missing"), HostNotFound);
  OpenFile file;
  ASSERT_EQ(Files().Open(AsGiven, At("f"), OpenMode::Read, file), HostOk);
  ASSERT_EQ(Files().SetPermissions(file, 0444), HostOk);
  Files().Close(file);
  const FileFacts facts = Facts("f");
  EXPECT_TRUE(facts.readOnly);
  EXPECT_EQ(facts.permissions, 0444u);
  if (subject->WritesReadOnlyFiles()) {
    Files().Close(here);
    GTEST_SKIP() << "this process may write any file";
  }
  EXPECT_EQ(Files().CheckWritable(here, "f"), HostAccessDenied);
  Files().Close(here);
  EXPECT_EQ(Files().Open(AsGiven, At("f"), OpenMode::Append, file), HostAccessDenied);
  EXPECT_EQ(Files().Open(AsGiven, At("f"), OpenMode::Create, file), HostAccessDenied);
}

TEST_P(FileSystemContract, LeavesStandardOutputOpen) {
  OpenFile output;
  ASSERT_EQ(Files().OpenStandardOutput(output), HostOk);
  // Close resets output, so a copy is needed to ask afterwards whether the descriptor is still
  // open.
  const OpenFile kept = output;
  EXPECT_EQ(Files().Close(output), HostOk);
  EXPECT_FALSE(output.IsOpen());
  FileFacts facts;
  EXPECT_EQ(Files().StatOpen(kept, facts), HostOk);
}

INSTANTIATE_TEST_SUITE_P(Both, FileSystemContract, testing::Values(Where::Disk, Where::Memory),
                         [](const testing::TestParamInfo<Where>& param) {
                           // PrintToString goes through PrintTo above, so each test's name ends in
                           // Disk or Memory and not in a number.
                           return testing::PrintToString(param.param);
                         });

}  // namespace
