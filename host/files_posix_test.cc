#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/file_system.h"
#include "host/files_posix.h"
#include "host/process.h"
#include "tests/unit/temp_dir.h"

namespace {

// What is made in a directory held open stays there: a symbolic link in
// the place of a directory below the base is refused, and the names are
// taken inside the directory opened, whatever its path leads to later.
TEST(DirectoryBelow, FollowsNoLinkBelowTheBase) {
  TempDir dir;
  dir.Write("outb/00640005.pnt/.keep", "");
  dir.Write("elsewhere/.keep", "");
  ASSERT_EQ(symlink((dir.path + "elsewhere").c_str(), (dir.path + "outb/00640006.pnt").c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "outb").c_str(), (dir.path + "linked").c_str()), 0);
  int handle = -1;
  // The base is the sysop's path, links and all.
  ASSERT_EQ(HostOpenDirectoryBelow(dir.path + "linked/", "00640005.pnt/", handle), HostOk);
  EXPECT_EQ(HostOpenDirectoryBelow(dir.path + "outb/", "00640006.pnt/", handle), HostPathNotFound);
  EXPECT_EQ(handle, -1);
  ASSERT_EQ(HostOpenDirectoryBelow(dir.path + "outb/", "00640005.pnt/", handle), HostOk);
  // The directory is moved away and a link put in its place: the handle
  // still names the directory itself.
  ASSERT_EQ(rename((dir.path + "outb/00640005.pnt").c_str(), (dir.path + "moved.pnt").c_str()), 0);
  ASSERT_EQ(symlink((dir.path + "elsewhere").c_str(), (dir.path + "outb/00640005.pnt").c_str()), 0);
  int fd = -1;
  ASSERT_EQ(HostCreateIn(handle, "00000001.flo", true, fd), HostOk);
  close(fd);
  EXPECT_EQ(HostCreateIn(handle, "00000001.flo", true, fd), HostExists);
  ASSERT_EQ(HostMakeDirectoryIn(handle, "sub"), HostOk);
  ASSERT_EQ(symlink((dir.path + "elsewhere/x.flo").c_str(), (dir.path + "moved.pnt/link.flo").c_str()), 0);
  EXPECT_EQ(HostOpenAppendIn(handle, "link.flo", fd), HostPathNotFound);
  HostClose(handle);
  struct stat st;
  EXPECT_EQ(stat((dir.path + "moved.pnt/00000001.flo").c_str(), &st), 0);
  EXPECT_EQ(stat((dir.path + "moved.pnt/sub").c_str(), &st), 0);
  EXPECT_NE(stat((dir.path + "elsewhere/00000001.flo").c_str(), &st), 0);
  EXPECT_NE(stat((dir.path + "elsewhere/x.flo").c_str(), &st), 0);
}

// Run as root, what is made in a directory of another user becomes that
// user's.
TEST(GiveOwner, RootGivesTheModelsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  TempDir dir;
  dir.Write("outb/.keep", "");
  const std::string outbound = dir.path + "outb/";
  ASSERT_EQ(chown(outbound.c_str(), 65534, 65534), 0);
  int handle = -1;
  ASSERT_EQ(HostOpenDirectoryBelow(outbound, "", handle), HostOk);
  int fd = -1;
  ASSERT_EQ(HostCreateIn(handle, "00640007.flo", true, fd), HostOk);
  EXPECT_EQ(HostGiveOwnerOf(fd, handle), HostOk);
  close(fd);
  ASSERT_EQ(HostMakeDirectoryIn(handle, "00640005.pnt"), HostOk);
  int made = -1;
  ASSERT_EQ(HostOpenDirectoryBelow(outbound, "00640005.pnt", made), HostOk);
  EXPECT_EQ(HostGiveOwnerOf(made, handle), HostOk);
  HostClose(made);
  HostClose(handle);
  for (const char* name : {"00640007.flo", "00640005.pnt"}) {
    struct stat st;
    ASSERT_EQ(stat((outbound + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(st.st_gid, 65534u) << name;
  }
}

// An existing file opens without waiting, so that a FIFO never holds up
// the open; what it opened then waits for its reads and writes as usual,
// whether it was looked at first or not. The other end here reads or
// writes only after a while: a read or write that did not wait would fail
// at once (EAGAIN).
TEST(OpenWithoutWaiting, AFifosReadsAndWritesWaitAfterwards) {
  TempDir dir;
  const std::string fifo = dir.path + "00640005.flo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FileSystem& fs = HostNativeFileSystem();
  // Beyond what a pipe holds, so that the write must wait for the reader.
  const std::string block(1024 * 1024, 'x');
  for (const bool write : {false, true}) {
    for (const bool lookFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << "write " << write << ", look first " << lookFirst);
      // The far end, opened without waiting as the writer needs a reader.
      const int far = write ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      OpenFile file;
      ASSERT_EQ(fs.Open(AsGiven, fifo, write ? OpenMode::Write : OpenMode::Read, file), HostOk);
      const int other = write ? far : open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(other, 0);
      if (lookFirst) {
        FileFacts facts;
        ASSERT_EQ(fs.StatOpen(file, facts), HostOk);
        EXPECT_FALSE(facts.IsRegular());
      }
      size_t moved = 0;
      std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (write) {
          fcntl(other, F_SETFL, 0);
          char bytes[64 * 1024];
          for (ssize_t n; (n = read(other, bytes, sizeof bytes)) > 0;) moved += static_cast<size_t>(n);
        } else {
          moved = static_cast<size_t>(::write(other, "ab", 2));
        }
        close(other);
      });
      HostError error = HostOk;
      size_t got = 0;
      char bytes[2] = {};
      if (write) {
        error = fs.Write(file, block.data(), block.size());
        fs.Close(file);
      } else {
        error = fs.Read(file, bytes, sizeof bytes, got);
      }
      late.join();
      fs.Close(file);
      EXPECT_EQ(error, HostOk);
      if (write) {
        EXPECT_EQ(moved, block.size());
      } else {
        EXPECT_EQ(std::string(bytes, got), "ab");
      }
    }
  }
}

TEST(DosError, NumbersOfFailedOperations) {
  struct Case {
    int error;
    bool writing;
    int number;
  };
  const Case cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {ENAMETOOLONG, true, 3}, {ELOOP, false, 3}, {EMFILE, false, 4},
      {ENFILE, true, 4},  {EACCES, true, 5},   {EPERM, false, 5},       {EROFS, true, 5},  {EISDIR, false, 5},
      {ETXTBSY, true, 5}, {EBADF, true, 6},    {EIO, false, 100},       {EIO, true, 101},  {ENOSPC, true, 101},
      {EPIPE, true, 101}, {EFBIG, true, 101},
  };
  for (const Case& c : cases) EXPECT_EQ(HostDosError(HostErrorFromSystem(c.error), c.writing), c.number) << c.error;
}

// More changes than the host keeps notices of: the reader learns that
// notices were dropped, and the notices that follow come through again.
TEST(DirectoryChanges, DroppedNoticesAreReported) {
  long kept = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> kept;
  if (kept <= 0 || kept > 100000) GTEST_SKIP() << "the host keeps " << kept << " notices";
  TempDir dir;
  HostNoticeQueue queue;
  int watch = -1;
  ASSERT_EQ(HostWatchDirectory(queue, dir.path, watch), HostOk);
  std::vector<HostDirectoryChange> changes;
  while (HostReadDirectoryChanges(queue, changes) == 0 && !changes.empty()) {
  }
  for (long k = 0; k <= kept; ++k) {
    int fd = open((dir.path + std::to_string(k)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_EQ(HostReadDirectoryChanges(queue, changes), HostNoticesLost);
  while (HostReadDirectoryChanges(queue, changes) == 0 && !changes.empty()) {
  }
  dir.Write("after", "");
  ASSERT_EQ(HostReadDirectoryChanges(queue, changes), 0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].watch, watch);
  EXPECT_TRUE(changes[0].added);
  EXPECT_EQ(changes[0].name, "after");
  HostCloseNotices(queue);
}

}  // namespace
