// The bundle reader over any file contents: libarchive reads it as one of
// the packers' archive kinds and the first packet's header gives the
// destination, or it gives none. Whatever the bytes, the reader must not
// fail, must leave no file open, and must answer the same each time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Bundle = CreateMemoryFile("bundle_packet_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FillMemoryFile(Bundle, data, size);
  const int freeBefore = LowestFreeFd();
  const std::optional<FidoAddress> first = BundleDestination(Bundle.path);
  Require(LowestFreeFd() == freeBefore, "the reader closes the bundle");
  const std::optional<FidoAddress> second = BundleDestination(Bundle.path);
  Require(first == second, "the same bytes give the same destination");
  return 0;
}
