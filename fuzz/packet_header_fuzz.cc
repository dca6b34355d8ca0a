// The netmail packet header read over any file contents: a file of 58
// bytes or more gives the destination from its header words, a shorter one
// is told on the console and changes nothing.
//
// The message goes to the console on standard error. The target asks
// libFuzzer to send standard error to /dev/null (-close_fd_mask=2, put in
// front so that one given on the command line wins); libFuzzer keeps its
// own reports.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "report/scan.h"

namespace {

constexpr size_t HeaderSize = 58;
// The least packed date-time: 1980-01-01 00:00:00.
constexpr uint32_t EarliestPackedTime = 0x00210000;
constexpr uint32_t UnsetTime = 0xDEADBEEF;

MemoryFile Packet;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char quiet[] = "-close_fd_mask=2";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, quiet);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  Packet = CreateMemoryFile("packet_header_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FillMemoryFile(Packet, data, size);
  const FidoAddress before = {1, 2, 3, 4};
  ViewState view(HostFileSystem());
  FidoAddress destination = before;
  uint32_t fileTime = UnsetTime;

  bool read = ReadPacketHeader(view, Packet.path, Packet.path, destination, fileTime);
  Require(read == (size >= HeaderSize), "a header reads exactly when the file holds 58 bytes");
  Require(view.links.records.empty() && view.links.order.empty(), "the header read adds no link");
  if (read) {
    FidoAddress expected = {InputWord(data, size, 36), InputWord(data, size, 22), InputWord(data, size, 2),
                            InputWord(data, size, 52)};
    Require(destination == expected, "the destination comes from the header words");
    Require(fileTime != UnsetTime && fileTime >= EarliestPackedTime, "the file time is a packed date-time");
  } else {
    Require(destination == before, "a short packet leaves the address alone");
    Require(fileTime == UnsetTime, "a short packet leaves the file time alone");
  }
  return 0;
}
