// The writes that attaching the lost bundles of a benchmark tree takes, and
// nothing else: the lines "directory/ bundle flowfile" of lost.txt (see
// make_outbound.py) are taken in the order LOST walks them (by directory,
// then by upper-cased bundle name), and each run of consecutive bundles of
// one flow file gets one busy flag, created before the first append and
// removed after the last (made as a draft that holds the process id and
// is then linked to the flag's name, so that no flag is ever seen empty), with the flow file open meanwhile and one
// append of "#directory/bundle" per bundle after a read of the bundle's first bytes, with the system calls that LOST
// makes for it. Its time is what any LOST must spend on a tree with these lost bundles, beyond finding them.
//
// With --reads, only the reads: each lost bundle opened through its
// directory, held open, looked at, its first bytes read, and closed, which
// is what any CHECK must spend to tell where each one goes.
//
//     write_floor [--reads] LOST.TXT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Lost {
  std::string directory, bundle, flow;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Attaches the bundles [first, last) of one flow file under one flag.
bool AttachRun(std::vector<Lost>::const_iterator first, std::vector<Lost>::const_iterator last) {
  const std::string& directory = first->directory;
  const std::string flag = directory + first->flow.substr(0, 9) + "bsy";
  const std::string draft = directory + ".floor-draft";
  int flagFd = open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (flagFd < 0) return false;
  const std::string pid = std::to_string(getpid()) + "\n";
  bool fine = write(flagFd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  fine = link(draft.c_str(), flag.c_str()) == 0 && fine;
  unlink(draft.c_str());

  const std::string path = directory + first->flow;
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    struct stat facts;
    fstat(fd, &facts);
    char tail[128];
    off_t start = facts.st_size > 128 ? facts.st_size - 128 : 0;
    if (facts.st_size > 0 && pread(fd, tail, static_cast<size_t>(facts.st_size - start), start) < 0) fine = false;
    for (auto at = first; at != last; ++at) {
      // LOST reads the first bytes of every lost bundle: its packet may
      // name another destination than its name does.
      const std::string bundle = directory + at->bundle;
      int bundleFd = open(bundle.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      unsigned char head[8];
      if (bundleFd < 0 || pread(bundleFd, head, sizeof head, 0) < 0) fine = false;
      if (bundleFd >= 0) close(bundleFd);
      const std::string line = "#" + directory + at->bundle + "\r\n";
      if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fine = false;
      fstat(fd, &facts);
    }
    close(fd);
  } else {
    fine = false;
  }
  close(flagFd);
  unlink(flag.c_str());
  return fine;
}

// Reads the first bytes of each bundle of one directory, for --reads.
bool ReadRun(std::vector<Lost>::const_iterator first, std::vector<Lost>::const_iterator last) {
  const int directory = open(first->directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  bool fine = true;
  for (auto at = first; at != last; ++at) {
    const int bundle = openat(directory, at->bundle.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat facts;
    unsigned char head[8];
    if (bundle < 0 || fstat(bundle, &facts) != 0 || pread(bundle, head, sizeof head, 0) < 0) fine = false;
    if (bundle >= 0) close(bundle);
  }
  close(directory);
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  const bool reads = argc == 3 && std::string(argv[1]) == "--reads";
  if (argc != 2 && !reads) {
    std::fprintf(stderr, "usage: write_floor [--reads] LOST.TXT\n");
    return 2;
  }
  std::ifstream file(argv[argc - 1]);
  std::vector<Lost> lost;
  for (Lost one; file >> one.directory >> one.bundle >> one.flow;) lost.push_back(one);
  std::stable_sort(lost.begin(), lost.end(), [](const Lost& a, const Lost& b) {
    return a.directory != b.directory ? a.directory < b.directory : Upper(a.bundle) < Upper(b.bundle);
  });
  int failed = 0;
  for (auto first = lost.begin(); first != lost.end();) {
    auto last = first;
    while (last != lost.end() && last->directory == first->directory && (reads || last->flow == first->flow)) ++last;
    failed += (reads ? ReadRun(first, last) : AttachRun(first, last)) ? 0 : 1;
    first = last;
  }
  if (failed > 0) std::fprintf(stderr, "write_floor: %d runs failed\n", failed);
  return failed > 0 ? 1 : 0;
}
