// The bundle reader over any file contents: libarchive reads it as one of
// the packers' archive kinds and the first packet's header gives the
// destination, or it gives none. Whatever the bytes, the reader must not
// fail, must leave no file open, and must answer the same each time,
// whatever error number an earlier call left.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "outbound/bundle_packet.h"

namespace {

MemoryFile Bundle;

// The lowest free file number: the same before and after when the reader
// closed what it opened.
int LowestFreeFd() {
  int fd = dup(0);
  Require(fd >= 0, "a file number is free");
  close(fd);
  return fd;
}

}  // namespace

// A 7-Zip header may declare a dictionary of many gigabytes, and libarchive
// asks for it at once. The program only reserves that much address space,
// never touched, and fails the archive where a limit refuses it; under
// AddressSanitizer the reservation's shadow is written, gigabytes of it,
// and the run ends out of memory. Such a request fails here as a limit
// would fail it.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A plain file, not a memory file: the reader refuses the symbolic link
  // that names a memory file, as it refuses any link in a bundle's place.
  char path[] = "/tmp/bundle_packet_fuzz.XXXXXX";
  Bundle.fd = mkstemp(path);
  Require(Bundle.fd >= 0, "a temporary file can be made");
  Bundle.path = path;
  std::atexit([] { unlink(Bundle.path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FillMemoryFile(Bundle, data, size);
  const int freeBefore = LowestFreeFd();
  // An error number that an earlier call left behind decides nothing.
  errno = ENOMEM;
  const BundleRead first = ReadBundle(HostFileSystem(), Bundle.path);
  Require(LowestFreeFd() == freeBefore, "the reader closes the bundle");
  Require(first.kind != BundleKind::Failed && first.kind != BundleKind::NoFile, "the bytes decide, not the reads");
  const BundleRead second = ReadBundle(HostFileSystem(), Bundle.path);
  Require(first.kind == second.kind && first.destination == second.destination, "the same bytes give the same answer");
  return 0;
}
