#include "outbound/bundle_packet.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/bundles.h"
#include "tests/unit/temp_dir.h"

namespace {

using Entry = ArchiveEntry;

std::vector<Entry> Others(int count) {
  std::vector<Entry> entries;
  for (int k = 0; k < count; ++k) entries.push_back({"note" + std::to_string(k) + ".txt", "text"});
  return entries;
}

std::vector<Entry> With(std::vector<Entry> entries, const Entry& last) {
  entries.push_back(last);
  return entries;
}

BundleRead Read(const TempDir& dir, const std::string& bytes) {
  dir.Write("5f3a2b1c.su0", bytes);
  return ReadBundle(HostFileSystem(), dir.path + "5f3a2b1c.su0");
}

struct Readable {
  const char* what;
  std::string bytes;
};

TEST(BundlePacket, TheFirstPacketOfAReadableArchiveGivesTheDestination) {
  const Entry packet = {"5f3a2b1c.pkt", Packet()};
  const Readable cases[] = {
      {"deflated ZIP", Archive("zip", {packet})},
      {"stored ZIP", Archive("zip-store", {packet})},
      {"7-Zip", Archive("7zip", {packet})},
      {"upper-case name in a folder", Archive("zip", {{"in/5F3A2B1C.PKT", Packet()}})},
      {"packet as 16th entry", Archive("zip", With(Others(15), packet))},
      {"header only", Archive("zip", {{"a.pkt", Packet(2, 5020, 52, 3, 58)}})},
      {"later packets do not count", Archive("zip", {packet, {"b.pkt", Packet(1, 1, 1, 1)}})},
      {"1 MiB ahead of the packet", Archive("zip", {{"big.txt", std::string(BundleSkipLimit, 'x')}, packet})},
      {"1 MiB ahead in 7-Zip", Archive("7zip", {{"big.txt", std::string(BundleSkipLimit, 'x')}, packet})},
      // Read from its entries' own headers, a ZIP still being written
      // gives the packet that is there.
      {"ZIP still being written", Archive("zip", {packet}).substr(0, 30 + 12 + 140)},
  };
  for (const Readable& c : cases) {
    TempDir dir;
    const BundleRead read = Read(dir, c.bytes);
    ASSERT_EQ(read.kind, BundleKind::Packet) << c.what;
    EXPECT_EQ(read.destination, (FidoAddress{2, 5020, 52, 3})) << c.what;
  }
}

TEST(BundlePacket, HeaderWordsAreUnsignedLittleEndianAndZoneZeroIsKept) {
  TempDir dir;
  const BundleRead read = Read(dir, Archive("zip", {{"x.pkt", Packet(0, 0x8001, 0xFFFF, 0)}}));
  ASSERT_EQ(read.kind, BundleKind::Packet);
  EXPECT_EQ(read.destination, (FidoAddress{0, static_cast<int16_t>(0x8001), -1, 0}));
}

std::string Damaged() {
  // The deflated data of the only entry starts with a reserved block type.
  std::string zip = Archive("zip", {{"x.pkt", Packet()}});
  size_t data = 30 + static_cast<unsigned char>(zip[26]) + static_cast<unsigned char>(zip[28]);
  zip[data] = '\xFF';
  return zip;
}

// A ZIP whose central directory names the entry many times over, as a
// hostile bundle's may: its entries' own headers are read, not the
// directory.
std::string ZipWithHugeDirectory(const Entry& entry, int copies) {
  std::string zip = Archive("zip-store", {entry});
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  uint32_t directoryAt = 0;
  std::memcpy(&directoryAt, zip.data() + end + 16, 4);
  const std::string record = zip.substr(directoryAt, end - directoryAt);
  std::string directory;
  for (int k = 0; k < copies; ++k) directory += record;
  std::string tail = zip.substr(end);
  const uint16_t count = 0xFFFF;
  std::memcpy(tail.data() + 8, &count, 2);
  std::memcpy(tail.data() + 10, &count, 2);
  const uint32_t size = static_cast<uint32_t>(directory.size());
  std::memcpy(tail.data() + 12, &size, 4);
  return zip.substr(0, directoryAt) + directory + tail;
}

struct Refused {
  const char* what;
  std::string bytes;
  BundleKind kind;
};

TEST(BundlePacket, WhatGivesNoPacketHeaderSaysWhy) {
  const std::string whole = Archive("zip", {{"x.pkt", Packet()}});
  const Refused cases[] = {
      {"no archive", "not an archive, just bytes of a bundle", BundleKind::NoArchive},
      {"ZIP behind other bytes", "MZ self-extractor" + whole, BundleKind::NoArchive},
      {"empty file", "", BundleKind::NoArchive},
      {"empty ZIP", Archive("zip", {}), BundleKind::Unreadable},
      {"damaged ZIP", Damaged(), BundleKind::Unreadable},
      {"ZIP cut in its first header", whole.substr(0, 20), BundleKind::Unreadable},
      {"ZIP without a packet", Archive("zip", Others(3)), BundleKind::Unreadable},
      {"packet of 40 bytes", Archive("zip", {{"x.pkt", Packet(2, 5020, 52, 3, 40)}}), BundleKind::Unreadable},
      {"first packet short", Archive("zip", {{"a.pkt", Packet(2, 1, 1, 0, 57)}, {"b.pkt", Packet()}}),
       BundleKind::Unreadable},
      {"packet as 17th entry", Archive("zip", With(Others(16), {"x.pkt", Packet()})), BundleKind::Unreadable},
      {"name only ends near .pkt", Archive("zip", {{"x.pkt.bak", Packet()}, {"xpkt", Packet()}}),
       BundleKind::Unreadable},
      {"encrypted packet", Archive("zip-crypt", {{"x.pkt", Packet()}}), BundleKind::Unreadable},
      {"a kind packers do not make", Archive("tar", {{"x.pkt", Packet()}}), BundleKind::NoArchive},
      {"over 1 MiB ahead of the packet",
       Archive("zip", {{"big.txt", std::string(BundleSkipLimit + 1, 'x')}, {"x.pkt", Packet()}}),
       BundleKind::Unreadable},
      {"over 1 MiB ahead in 7-Zip",
       Archive("7zip", {{"a.txt", std::string(BundleSkipLimit / 2, 'x')},
                        {"b.txt", std::string(BundleSkipLimit / 2 + 1, 'y')},
                        {"x.pkt", Packet()}}),
       BundleKind::Unreadable},
  };
  for (const Refused& c : cases) {
    TempDir dir;
    EXPECT_EQ(Read(dir, c.bytes).kind, c.kind) << c.what;
  }
}

// The library passes the C library's error number through for some of the
// archive's faults, one that an earlier call may have left: a lack of
// memory left over from another bundle must not make this one's fault a
// failure of the read.
TEST(BundlePacket, AnErrorNumberLeftByAnEarlierCallDecidesNothing) {
  // A ZIP header whose name runs into a 7-Zip signature, cut short.
  const std::string cut(
      "PK\x03\x04\x14\x00\xfe\xff\xf7\xff\x00\x80\xde\xffM\xf6"
      "7z\xbc\xaf\x27\x1c\x28\x00\x00\x00\x05\x00\x00\x00xd\xc0\x29\x00\x00",
      36);
  const std::string cases[] = {cut, Damaged(), Archive("zip", {{"x.pkt", Packet()}}).substr(0, 20)};
  for (const std::string& bytes : cases) {
    TempDir dir;
    dir.Write("5f3a2b1c.su0", bytes);
    errno = ENOMEM;
    const BundleRead read = ReadBundle(HostFileSystem(), dir.path + "5f3a2b1c.su0");
    EXPECT_EQ(read.kind, BundleKind::Unreadable) << bytes.size() << " bytes";
  }
}

TEST(BundlePacket, AHugeCentralDirectoryIsNeverRead) {
  TempDir dir;
  const BundleRead read = Read(dir, ZipWithHugeDirectory({"x.pkt", Packet()}, 200000));
  ASSERT_EQ(read.kind, BundleKind::Packet);
  EXPECT_EQ(read.destination, (FidoAddress{2, 5020, 52, 3}));
}

TEST(BundlePacket, WhatIsNoFileIsPassedOverAndAFailedOpenSaysWhy) {
  TempDir dir;
  dir.Write("real.su0", Archive("zip", {{"x.pkt", Packet()}}));
  ASSERT_EQ(symlink((dir.path + "real.su0").c_str(), (dir.path + "link.su0").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path + "fifo.su0").c_str(), 0644), 0);
  EXPECT_EQ(ReadBundle(HostFileSystem(), dir.path + "missing.su0").kind, BundleKind::NoFile);
  EXPECT_EQ(ReadBundle(HostFileSystem(), dir.path + "link.su0").kind, BundleKind::NoFile);
  EXPECT_EQ(ReadBundle(HostFileSystem(), dir.path + "fifo.su0").kind, BundleKind::NoFile);
  if (geteuid() != 0) {
    chmod((dir.path + "real.su0").c_str(), 0);
    const BundleRead read = ReadBundle(HostFileSystem(), dir.path + "real.su0");
    EXPECT_EQ(read.kind, BundleKind::Failed);
    EXPECT_EQ(read.error, HostAccessDenied);
  }
}

}  // namespace
