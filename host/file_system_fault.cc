// A file system that fails the operation that its plan names.
#include "host/file_system_fault.h"

#include <utility>

// Puts a counting layer over another file system: each counted call is numbered, checked against
// the faults in force, and then passed on or answered with an error. Begin numbers the call and
// picks its error, the wrapped file system does the work where that is allowed, and End runs the
// hook for the return. Pass joins these steps for the operations that need nothing special, while
// Write and Close spell them out because a failure there still touches the file. The list of
// operations is the shared state: its length is the current number, so Begin must come before
// whatever compares that number with the plan.
const char* FileOpName(FileOp op) {
  // Indexed by the value of FileOp, so the names must stay in the order of its enumerators.
  static const char* const Names[] = {"open",        "create",         "read",     "write", "close",
                                      "stat",        "directory-read", "truncate", "watch", "notices",
                                      "permissions", "rename",         "remove",   "owner"};
  return Names[static_cast<size_t>(op)];
}

// Only a reference to the wrapped file system is kept, so it must outlive this one.
FaultFileSystem::FaultFileSystem(FileSystem& wrapped, FaultPlan faultPlan)
    : inner(wrapped), plan(std::move(faultPlan)) {}

HostError FaultFileSystem::Begin(FileOp op) {
  // Recorded before any fault is looked for, so failed operations take a number too: the first
  // call is 1, and a failAt of 0 never matches.
  operations.push_back(op);
  const auto number = static_cast<int64_t>(operations.size());
  if (plan.counted) plan.counted(number, op);
  for (KindFault& fault : kindFaults) {
    // A spent fault stays in the list at 0 and is passed over; a negative count is never lowered
    // and so never runs out.
    if (fault.op != op || fault.times == 0) continue;
    if (fault.times > 0) --fault.times;
    // A kind's fault wins over the plan: if it falls on operation failAt, the before hook is not
    // run and the plan's error is not used.
    return fault.error;
  }
  if (number != plan.failAt) return HostOk;
  // The hook may throw, in which case the operation keeps its number but is neither carried out
  // nor ended.
  if (plan.before) plan.before();
  return plan.error;
}

void FaultFileSystem::End() {
  // Operations do not nest: the count is still that of the one returning.
  if (static_cast<int64_t>(operations.size()) == plan.failAt && plan.after) plan.after();
}

template <typename Call>
HostError FaultFileSystem::Pass(FileOp op, Call call) {
  HostError error = Begin(op);
  if (error == HostOk) {
    error = call();
  } else {
    // The result is dropped, since the injected error is the answer; what the call put into the
    // caller's outputs stays.
    if (plan.doneFirst && static_cast<int64_t>(operations.size()) == plan.failAt) call();
    // A failure made here has no words of the system's.
    HostForgetSystemReason();
  }
  End();
  return error;
}

void FaultFileSystem::FailEvery(FileOp op, HostError error, int times) {
  // Faults of one kind are tried in the order added: after two reads set to fail with one error, a
  // later entry for reads takes over from the third.
  kindFaults.push_back(KindFault{op, error, times});
}

HostError FaultFileSystem::ListDirectory(OpenFile directory, std::vector<std::string>& names) {
  names.clear();
  return Pass(FileOp::DirectoryRead, [&] { return inner.ListDirectory(directory, names); });
}

HostError FaultFileSystem::Stat(OpenFile at, const std::string& name, bool follow, FileFacts& facts) {
  return Pass(FileOp::Stat, [&] { return inner.Stat(at, name, follow, facts); });
}

HostError FaultFileSystem::Open(OpenFile at, const std::string& name, OpenMode mode, OpenFile& file) {
  file = OpenFile{};
  // Only these two modes count as a create; Write and Append need an existing file and count as an
  // open.
  const bool creates = mode == OpenMode::Create || mode == OpenMode::CreateNew;
  return Pass(creates ? FileOp::Create : FileOp::Open, [&] { return inner.Open(at, name, mode, file); });
}

HostError FaultFileSystem::OpenBelow(const std::string& base, const std::string& relative, OpenFile& directory) {
  directory = OpenFile{};
  return Pass(FileOp::Open, [&] { return inner.OpenBelow(base, relative, directory); });
}

HostError FaultFileSystem::OpenStandardOutput(OpenFile& file) {
  file = OpenFile{};
  return Pass(FileOp::Open, [&] { return inner.OpenStandardOutput(file); });
}

HostError FaultFileSystem::StatOpen(OpenFile file, FileFacts& facts) {
  return Pass(FileOp::Stat, [&] { return inner.StatOpen(file, facts); });
}

HostError FaultFileSystem::Read(OpenFile file, void* buffer, size_t size, size_t& got) {
  got = 0;
  return Pass(FileOp::Read, [&] { return inner.Read(file, buffer, size, got); });
}

HostError FaultFileSystem::ReadAt(OpenFile file, int64_t offset, void* buffer, size_t size, size_t& got) {
  got = 0;
  return Pass(FileOp::Read, [&] { return inner.ReadAt(file, offset, buffer, size, got); });
}

HostError FaultFileSystem::Write(OpenFile file, const void* buffer, size_t size) {
  HostError error = Begin(FileOp::Write);
  // With HostNoSpace a block of 5 bytes passes on 2, and one of 1 byte passes on none, so the
  // wrapped file system is not called.
  const size_t partial = PartialWrite(error, size);
  if (error == HostOk || partial > 0) {
    HostError written = inner.Write(file, buffer, error == HostOk ? size : partial);
    if (error == HostOk) error = written;
  }
  End();
  return error;
}

HostError FaultFileSystem::Truncate(OpenFile file, int64_t size) {
  return Pass(FileOp::Truncate, [&] { return inner.Truncate(file, size); });
}

HostError FaultFileSystem::Close(OpenFile& file) {
  HostError error = Begin(FileOp::Close);
  // The file is closed all the same: a close that fails still closes.
  HostError closed = inner.Close(file);
  // The injected error comes first; the real close's own failure shows only when none was
  // injected.
  if (error == HostOk) error = closed;
  End();
  return error;
}

HostError FaultFileSystem::MakeDirectory(OpenFile at, const std::string& name) {
  return Pass(FileOp::Create, [&] { return inner.MakeDirectory(at, name); });
}

HostError FaultFileSystem::Remove(OpenFile at, const std::string& name, bool directory) {
  return Pass(FileOp::Remove, [&] { return inner.Remove(at, name, directory); });
}

HostError FaultFileSystem::Rename(OpenFile directory, const std::string& from, const std::string& to) {
  return Pass(FileOp::Rename, [&] { return inner.Rename(directory, from, to); });
}

HostError FaultFileSystem::GiveOwner(OpenFile file, OpenFile model) {
  return Pass(FileOp::Owner, [&] { return inner.GiveOwner(file, model); });
}

HostError FaultFileSystem::SetPermissions(OpenFile file, uint32_t permissions) {
  return Pass(FileOp::Permissions, [&] { return inner.SetPermissions(file, permissions); });
}

HostError FaultFileSystem::TakeFlag(OpenFile directory, const std::string& name, const std::string& content,
                                    OpenFile& flag) {
  flag = OpenFile{};
  // Only counts the create; nothing is made yet. After six operations this is number 7 and the
  // write below is 8, but if 7 fails, the write is never counted.
  if (HostError error = Pass(FileOp::Create, [] { return HostOk; })) return error;
  return Pass(FileOp::Write, [&] { return inner.TakeFlag(directory, name, content, flag); });
}

HostError FaultFileSystem::DropFlag() {
  return Pass(FileOp::Remove, [&] { return inner.DropFlag(); });
}

HostError FaultFileSystem::CreateTemporary(OpenFile directory, const std::string& prefix, OpenFile& file,
                                           std::string& name) {
  file = OpenFile{};
  name.clear();
  return Pass(FileOp::Create, [&] { return inner.CreateTemporary(directory, prefix, file, name); });
}

HostError FaultFileSystem::DropTemporary() {
  return Pass(FileOp::Remove, [&] { return inner.DropTemporary(); });
}

void FaultFileSystem::KeepTemporary() {
  inner.KeepTemporary();
}

HostError FaultFileSystem::CheckWritable(OpenFile directory, const std::string& name) {
  return Pass(FileOp::Stat, [&] { return inner.CheckWritable(directory, name); });
}

HostError FaultFileSystem::Confine(const std::string& directory) {
  return Pass(FileOp::Open, [&] { return inner.Confine(directory); });
}

HostError FaultFileSystem::Watch(const std::string& directory, int& watch) {
  watch = -1;
  return Pass(FileOp::Watch, [&] { return inner.Watch(directory, watch); });
}

HostError FaultFileSystem::ReadChanges(std::vector<DirectoryChange>& changes) {
  // Emptied first, so that an injected failure does not leave the changes of an earlier read to be
  // taken for new ones.
  changes.clear();
  return Pass(FileOp::Notices, [&] { return inner.ReadChanges(changes); });
}

void FaultFileSystem::StopWatching() {
  inner.StopWatching();
}
