#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file_system_fault.h"
#include "host/file_system_memory.h"

namespace {

// A short run: write a file, look at it, read it back. Every step is
// made whatever the one before answered; the answers come back in order.
std::vector<HostError> WriteAndReadBack(FileSystem& files) {
  std::vector<HostError> answers;
  OpenFile file;
  answers.push_back(files.Open(AsGiven, "/f", OpenMode::Create, file));
  answers.push_back(files.Write(file, "abcdef", 6));
  answers.push_back(files.Close(file));
  FileFacts facts;
  answers.push_back(files.Stat(AsGiven, "/f", true, facts));
  answers.push_back(files.Open(AsGiven, "/f", OpenMode::Read, file));
  char buffer[8];
  size_t got = 0;
  answers.push_back(files.Read(file, buffer, sizeof buffer, got));
  answers.push_back(files.Close(file));
  return answers;
}

std::vector<std::string> Names(const std::vector<FileOp>& operations) {
  std::vector<std::string> names;
  for (FileOp op : operations) names.push_back(FileOpName(op));
  return names;
}

// Each operation in turn fails with the error and does nothing; the ones
// before it go through, and the count goes on past it.
TEST(FaultFileSystem, FailsExactlyTheNthOperation) {
  for (int64_t n = 1; n <= 7; ++n) {
    MemoryFileSystem memory;
    FaultFileSystem files(memory, FaultPlan{.failAt = n, .error = HostAccessDenied});
    const std::vector<HostError> answers = WriteAndReadBack(files);
    ASSERT_EQ(answers.size(), 7u);
    for (int64_t i = 0; i < n - 1; ++i) EXPECT_EQ(answers[static_cast<size_t>(i)], HostOk) << n;
    EXPECT_EQ(answers[static_cast<size_t>(n - 1)], HostAccessDenied) << n;
    EXPECT_EQ(files.Operations().size(), 7u);
    if (n == 1) {
      EXPECT_FALSE(memory.Exists("/f"));
    } else {
      EXPECT_EQ(memory.FileText("/f"), n == 2 ? "" : "abcdef") << n;
    }
    // A failing close closes all the same.
    EXPECT_EQ(memory.OpenFiles(), 0u) << n;
  }
}

// A full disk takes half of the failing write; another error none of it.
TEST(FaultFileSystem, WritesHalfOnAFullDisk) {
  const struct {
    HostError error;
    const char* left;
  } cases[] = {{HostNoSpace, "abc"}, {HostFailed, ""}};
  for (const auto& test : cases) {
    MemoryFileSystem memory;
    FaultFileSystem files(memory, FaultPlan{.failAt = 2, .error = test.error});
    EXPECT_EQ(WriteAndReadBack(files)[1], test.error);
    EXPECT_EQ(memory.FileText("/f"), test.left);
  }
}

// Every operation is counted and named as the fault programs log it; the
// hooks come just before the planned one and just after it returned.
TEST(FaultFileSystem, LogsEveryOperationAndHooksThePlannedOne) {
  MemoryFileSystem memory;
  std::vector<std::string> log;
  std::string seenBefore;
  std::string seenAfter;
  FaultPlan plan;
  plan.failAt = 2;
  plan.before = [&] { seenBefore = memory.FileText("/f"); };
  plan.after = [&] { seenAfter = memory.FileText("/f"); };
  plan.counted = [&](int64_t number, FileOp op) { log.push_back(std::to_string(number) + " " + FileOpName(op)); };
  FaultFileSystem files(memory, plan);
  EXPECT_EQ(WriteAndReadBack(files), std::vector<HostError>(7, HostOk));
  EXPECT_EQ(seenBefore, "");
  EXPECT_EQ(seenAfter, "abcdef");
  EXPECT_EQ(log, (std::vector<std::string>{"1 create", "2 write", "3 close", "4 stat", "5 open", "6 read", "7 close"}));

  // A second run makes the same operations.
  MemoryFileSystem again;
  FaultFileSystem second(again);
  WriteAndReadBack(second);
  EXPECT_EQ(Names(second.Operations()), Names(files.Operations()));

  // The directory and notice operations count too.
  std::vector<std::string> names;
  int watch = 0;
  std::vector<DirectoryChange> changes;
  second.ListDirectory(OpenFile{}, names);
  second.Watch("/", watch);
  second.ReadChanges(changes);
  const std::vector<std::string> all = Names(second.Operations());
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{"directory-read", "watch", "notices"}));
}

}  // namespace
