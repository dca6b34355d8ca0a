#include "outbound/zone_outbounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file_system_fault.h"
#include "host/file_system_memory.h"

namespace {

// Each outbound found, as "path zone"; each names its family's main
// outbound as given (main).
std::vector<std::string> Found(FileSystem& fs, const std::string& outbound, int16_t baseZone, const std::string& main) {
  std::vector<std::string> found;
  for (const ZoneOutbound& zoneOutbound : FindZoneOutbounds(fs, outbound, baseZone).outbounds) {
    EXPECT_EQ(zoneOutbound.baseZone, baseZone);
    EXPECT_EQ(zoneOutbound.mainPath, main) << zoneOutbound.path;
    found.push_back(zoneOutbound.path + " " + std::to_string(zoneOutbound.zone));
  }
  return found;
}

using N = std::vector<std::string>;

TEST(ZoneOutbounds, TheOutboundGivenFirstThenItsZonesInZoneOrder) {
  const struct {
    const char* given;
    int16_t baseZone;
    const char* main;
    N found;
  } cases[] = {
      // No zone outbound beside it: the outbound alone.
      {"/spool/lone", 2, "/spool/lone/", N{"/spool/lone/ 2"}},
      // Any letter case; zone 0 and the base zone's own suffix are passed
      // over, as binkd passes them over; so are files, names with fewer
      // digits, and other names. (The DOS build's search, which these tests
      // use, lists no name of more: outb.0001 has no 8.3 form.)
      {"/spool/outb", 2, "/spool/outb/",
       N{"/spool/outb/ 2", "/spool/OUTB.001/ 1", "/spool/outb.003/ 3", "/spool/Outb.00A/ 10"}},
      // A zone outbound given: the bare name is the base zone's.
      {"/spool/outb.003/", 2, "/spool/outb/",
       N{"/spool/outb.003/ 3", "/spool/OUTB.001/ 1", "/spool/outb/ 2", "/spool/Outb.00A/ 10"}},
      {"/spool/outb.1000/", 2, "/spool/outb/",
       N{"/spool/outb.1000/ 4096", "/spool/OUTB.001/ 1", "/spool/outb/ 2", "/spool/outb.003/ 3",
         "/spool/Outb.00A/ 10"}},
      // The main outbound is the name given alone: outb, beside OUTB that
      // is not there, is another directory, whether OUTB is given or a
      // zone outbound of it is. Its zone outbounds count in any letter case.
      {"/spool/OUTB", 2, "/spool/OUTB/",
       N{"/spool/OUTB/ 2", "/spool/OUTB.001/ 1", "/spool/outb.003/ 3", "/spool/Outb.00A/ 10"}},
      {"/spool/OUTB.001", 2, "/spool/OUTB/", N{"/spool/OUTB.001/ 1", "/spool/outb.003/ 3", "/spool/Outb.00A/ 10"}},
      // Digits past the zone's range are no zone: the name is the family's.
      {"/spool/outb.8000/", 2, "/spool/outb.8000/", N{"/spool/outb.8000/ 2"}},
      // The root has no name to share.
      {"/", 2, "/", N{"/ 2"}},
  };
  MemoryFileSystem fs;
  for (const char* directory :
       {"/spool/outb", "/spool/outb.003", "/spool/OUTB.001", "/spool/Outb.00A", "/spool/outb.000", "/spool/outb.002",
        "/spool/outb.0001", "/spool/outb.01", "/spool/outbound.004", "/spool/lone", "/spool/other.005"}) {
    fs.AddDirectory(directory);
  }
  fs.AddFile("/spool/outb.006", "a file");
  // A link to a zone outbound already found is walked once.
  fs.AddLink("/spool/outb.00b", "/spool/outb.003");
  for (const auto& c : cases) EXPECT_EQ(Found(fs, c.given, c.baseZone, c.main), c.found) << c.given;
}

TEST(ZoneOutbounds, ParentThatCannotBeListedIsSaid) {
  MemoryFileSystem memory;
  memory.AddDirectory("/spool/outb");
  memory.AddDirectory("/spool/outb.003");
  FaultFileSystem fs(memory);
  fs.FailEvery(FileOp::DirectoryRead, HostAccessDenied);
  const ZoneOutbounds found = FindZoneOutbounds(fs, "/spool/outb/", 2);
  ASSERT_EQ(found.outbounds.size(), 1u);
  EXPECT_EQ(found.outbounds[0].path, "/spool/outb/");
  EXPECT_EQ(found.unsearched, "/spool/");
  EXPECT_EQ(found.failure, HostAccessDenied);
  // A parent that is gone holds no zone outbound: nothing to say.
  MemoryFileSystem empty;
  EXPECT_EQ(FindZoneOutbounds(empty, "/gone/outb/", 2).failure, HostOk);
}

}  // namespace
