// A file system that wraps another and makes one of its operations fail,
// for the tests and the fault programs: it counts every operation (from 1,
// every kind together), keeps their kinds in order, and fails the one that
// its plan names with the plan's error instead of passing it on. A failing
// write with HostNoSpace first writes half of its bytes, as a full disk
// would; a failing close still closes the file, as Close promises. Taking
// a flag counts as two operations, the create and the write of its
// content, as the host makes and writes the flag before it is there under
// its name: failing either makes nothing.
// KeepTemporary and StopWatching touch nothing that can fail and are
// passed on uncounted.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/file_system.h"

// The kinds of operation, as the fault log names them.
enum class FileOp : uint8_t {
  Open,
  Create,
  Read,
  Write,
  Close,
  Stat,
  DirectoryRead,
  Truncate,
  Watch,    // the start of a directory's change notices
  Notices,  // the reading of those that arrived
  Permissions,
  Rename,
  Remove,
  Owner,
};

// "open", "create", "read", "write", "close", "stat", "directory-read",
// "truncate", "watch", "notices", "permissions", "rename", "remove", "owner".
const char* FileOpName(FileOp op);

struct FaultPlan {
  int64_t failAt = 0;        // the operation the plan is for, counted from 1; 0 for none
  HostError error = HostOk;  // what it fails with; HostOk passes it on (for the hooks)
  // The failing operation is carried out all the same, then answers the
  // error: a listing that read every name before its failure, say.
  bool doneFirst = false;
  // Called just before operation failAt, and just after it returned, before
  // its caller sees the result (the fault programs raise a signal there).
  std::function<void()> before = nullptr;
  std::function<void()> after = nullptr;
  // Called with every operation as it is counted.
  std::function<void(int64_t number, FileOp op)> counted = nullptr;
};

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& wrapped, FaultPlan faultPlan = {});

  // Fails the operations of a kind with the error from now on, besides the
  // plan's: every one, or as many as times; for tests of one kind of
  // failure. FailNone ends them.
  void FailEvery(FileOp op, HostError error, int times = -1);
  void FailNone() { kindFaults.clear(); }

  // The kinds of the operations counted so far, in order.
  const std::vector<FileOp>& Operations() const { return operations; }
  const FaultPlan& Plan() const { return plan; }
  // How many bytes of a write failing with error still reach the file.
  static size_t PartialWrite(HostError error, size_t size) { return error == HostNoSpace ? size / 2 : 0; }

  HostError ListDirectory(OpenFile directory, std::vector<std::string>& names) override;
  HostError Stat(OpenFile at, const std::string& name, bool follow, FileFacts& facts) override;
  HostError Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) override;
  HostError OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) override;
  HostError OpenStandardOutput(OpenFile& file) override;
  HostError StatOpen(OpenFile file, FileFacts& facts) override;
  HostError Read(OpenFile file, void* buffer, size_t size, size_t& got) override;
  HostError ReadAt(OpenFile file, int64_t offset, void* buffer, size_t size, size_t& got) override;
  HostError Write(OpenFile file, const void* buffer, size_t size) override;
  HostError Truncate(OpenFile file, int64_t size) override;
  HostError Close(OpenFile& file) override;
  HostError MakeDirectory(OpenFile at, const std::string& name) override;
  HostError Remove(OpenFile at, const std::string& name, bool directory) override;
  HostError Rename(OpenFile directory, const std::string& from, const std::string& to) override;
  HostError GiveOwner(OpenFile file, OpenFile model) override;
  HostError SetPermissions(OpenFile file, uint32_t permissions) override;
  HostError TakeFlag(OpenFile directory, const std::string& name, const std::string& content, OpenFile& flag) override;
  HostError DropFlag() override;
  HostError CreateTemporary(OpenFile directory, const std::string& prefix, OpenFile& file, std::string& name) override;
  HostError DropTemporary() override;
  void KeepTemporary() override;
  HostError CheckWritable(OpenFile directory, const std::string& name) override;
  HostError Confine(const std::string& directory) override;
  HostError Watch(const std::string& directory, int& watch) override;
  HostError ReadChanges(std::vector<DirectoryChange>& changes) override;
  void StopWatching() override;

 private:
  // Counts the operation, calls the hook before it when it is the plan's,
  // and answers the error that it must fail with.
  HostError Begin(FileOp op);
  // Marks the operation's return, for the hook after it.
  void End();
  // Counts the operation and passes it on unless it must fail.
  template <typename Call>
  HostError Pass(FileOp op, Call call);

  struct KindFault {
    FileOp op;
    HostError error;
    int times;  // how many more; -1: every one
  };

  FileSystem& inner;
  FaultPlan plan;
  std::vector<KindFault> kindFaults;
  std::vector<FileOp> operations;
};
