// The writes that attaching the lost bundles of a benchmark tree takes, and
// nothing else: for each line "directory/ bundle flowfile" of lost.txt (see
// make_outbound.py), the busy flag is created and removed around one
// append of "#directory/bundle" to the flow file, with the system calls
// that LOST makes for it. Its time is what any LOST must spend on a tree
// with these lost bundles, beyond finding them.
//
//     write_floor LOST.TXT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool AttachOne(const std::string& directory, const std::string& bundle, const std::string& flow) {
  const std::string flag = directory + flow.substr(0, 9) + "bsy";
  int flagFd = open(flag.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (flagFd < 0) return false;
  const std::string pid = std::to_string(getpid()) + "\n";
  bool fine = write(flagFd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  close(flagFd);

  const std::string path = directory + flow;
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    struct stat facts;
    fstat(fd, &facts);
    char tail[128];
    off_t start = facts.st_size > 128 ? facts.st_size - 128 : 0;
    if (facts.st_size > 0 && pread(fd, tail, static_cast<size_t>(facts.st_size - start), start) < 0) fine = false;
    const std::string line = "#" + directory + bundle + "\r\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fine = false;
    fstat(fd, &facts);
    close(fd);
  } else {
    fine = false;
  }
  unlink(flag.c_str());
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_floor LOST.TXT\n");
    return 2;
  }
  std::ifstream lost(argv[1]);
  std::string directory, bundle, flow;
  int failed = 0;
  while (lost >> directory >> bundle >> flow) failed += AttachOne(directory, bundle, flow) ? 0 : 1;
  if (failed > 0) std::fprintf(stderr, "write_floor: %d attachments failed\n", failed);
  return failed > 0 ? 1 : 0;
}
