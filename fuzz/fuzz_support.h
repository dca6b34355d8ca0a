// What the fuzz targets share: the property check that stops a run, and a
// file in memory that the routines under test open by path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken property aborts, so that libFuzzer keeps the input that broke it.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// The little-endian 16-bit word at offset, 0 for bytes beyond the input.
inline int16_t InputWord(const uint8_t* data, size_t size, size_t offset) {
  uint16_t low = offset < size ? data[offset] : 0;
  uint16_t high = offset + 1 < size ? data[offset + 1] : 0;
  return static_cast<int16_t>(low | (high << 8));
}

// A memfd and the /proc path that opens it afresh, at offset 0, each time.
struct MemoryFile {
  int fd = -1;
  std::string path;
};

inline MemoryFile CreateMemoryFile(const char* name) {
  MemoryFile file;
  file.fd = memfd_create(name, MFD_CLOEXEC);
  if (file.fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  file.path = "/proc/self/fd/" + std::to_string(file.fd);
  return file;
}

// Replaces the contents of the file.
inline void FillMemoryFile(const MemoryFile& file, const void* data, size_t size) {
  Require(ftruncate(file.fd, 0) == 0, "the memory file can be emptied");
  const char* bytes = static_cast<const char*>(data);
  size_t written = 0;
  while (written < size) {
    ssize_t n = pwrite(file.fd, bytes + written, size - written, static_cast<off_t>(written));
    Require(n > 0, "the memory file takes the input");
    written += static_cast<size_t>(n);
  }
}
