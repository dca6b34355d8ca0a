#include "outbound/bundle_packet.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/file_system_fault.h"
#include "tests/unit/bundles.h"
#include "tests/unit/temp_dir.h"

namespace {

using Entry = ArchiveEntry;

// Entries that are no packets, to push a packet back: after 15 of them it is the 16th entry and
// still looked at, after 16 it is out of reach.
std::vector<Entry> Others(int count) {
  std::vector<Entry> entries;
  for (int k = 0; k < count; ++k) entries.push_back({"note" + std::to_string(k) + ".txt", "text"});
  return entries;
}

std::vector<Entry> With(std::vector<Entry> entries, const Entry& last) {
  entries.push_back(last);
  return entries;
}

// Every archive gets the same file name, so its kind can be told only from its bytes.
BundleRead Read(const TempDir& dir, const std::string& bytes) {
  dir.Write("5f3a2b1c.su0", bytes);
  return ReadBundle(HostFileSystem(), dir.path + "5f3a2b1c.su0");
}

// The ZIP with a comment after its end record, its length in the record.
std::string WithComment(std::string zip, const std::string& comment) {
  const uint16_t length = static_cast<uint16_t>(comment.size());
  std::memcpy(zip.data() + zip.size() - 2, &length, 2);
  return zip + comment;
}

// The ZIP up to its central directory: what a tosser writing it has put
// there so far, or what is left of it cut short.
std::string CutBeforeDirectory(const std::string& zip) {
  return zip.substr(0, zip.find(std::string("PK\x01\x02", 4)));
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
      // The end record is looked for as far back as the longest comment
      // reaches.
      {"ZIP with the longest comment", WithComment(Archive("zip", {packet}), std::string(0xFFFF, 'c'))},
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
  // The words keep their bits but read as signed 16-bit numbers: 0x8001 is -32767 and 0xFFFF is
  // -1.
  EXPECT_EQ(read.destination, (FidoAddress{0, static_cast<int16_t>(0x8001), -1, 0}));
}

std::string Damaged() {
  // The deflated data of the only entry starts with a reserved block type.
  std::string zip = Archive("zip", {{"x.pkt", Packet()}});
  // A local header has 30 fixed bytes, then the name and the extra field, whose lengths stand at
  // 26 and 28. Only the low byte of each is read, which holds for lengths below 256.
  size_t data = 30 + static_cast<unsigned char>(zip[26]) + static_cast<unsigned char>(zip[28]);
  // The header stays intact, so the entry is found by name and the failure comes only when its
  // data is unpacked.
  zip[data] = '\xFF';
  return zip;
}

// A ZIP whose central directory names the entry many times over, as a
// hostile bundle's may: its entries' own headers are read, not the
// directory.
std::string ZipWithHugeDirectory(const Entry& entry, int copies) {
  std::string zip = Archive("zip-store", {entry});
  // The end record is the last thing in the file, hence the search from the back. At 16 it holds
  // the offset of the directory, which therefore fills the space between that offset and the
  // record.
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  uint32_t directoryAt = 0;
  std::memcpy(&directoryAt, zip.data() + end + 16, 4);
  const std::string record = zip.substr(directoryAt, end - directoryAt);
  std::string directory;
  for (int k = 0; k < copies; ++k) directory += record;
  std::string tail = zip.substr(end);
  // The largest count that the two 16-bit fields at 8 and 10 can hold; 200000 copies would not
  // fit.
  const uint16_t count = 0xFFFF;
  std::memcpy(tail.data() + 8, &count, 2);
  std::memcpy(tail.data() + 10, &count, 2);
  const uint32_t size = static_cast<uint32_t>(directory.size());
  std::memcpy(tail.data() + 12, &size, 4);
  // The directory still begins where it did, so its offset in the end record needs no change, only
  // the counts and the size.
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
      // A ZIP without its end record is refused before its entries are
      // read, though they give a packet.
      {"ZIP cut before its central directory", CutBeforeDirectory(whole), BundleKind::Damaged},
      {"ZIP cut in its end record", whole.substr(0, whole.size() - 1), BundleKind::Damaged},
      {"ZIP cut in its first header", whole.substr(0, 20), BundleKind::Damaged},
      {"end record farther back than the longest comment", whole + std::string(0x10000, 'c'), BundleKind::Damaged},
      {"a signature without the record's bytes", CutBeforeDirectory(whole) + std::string("PK\x05\x06", 4),
       BundleKind::Damaged},
      {"empty ZIP cut short", Archive("zip", {}).substr(0, 21), BundleKind::Damaged},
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
  // A ZIP header whose name runs into a 7-Zip signature, cut short; the
  // cut ones end in an end record, so that their entries are read.
  const std::string cut(
      "PK\x03\x04\x14\x00\xfe\xff\xf7\xff\x00\x80\xde\xffM\xf6"
      "7z\xbc\xaf\x27\x1c\x28\x00\x00\x00\x05\x00\x00\x00xd\xc0\x29\x00\x00",
      36);
  const std::string end = Archive("zip", {});
  const std::string cases[] = {cut + end, Damaged(), Archive("zip", {{"x.pkt", Packet()}}).substr(0, 20) + end};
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
  // Each record takes at least 46 bytes and the 5 of the name, so the directory exceeds 10 million
  // bytes.
  const BundleRead read = Read(dir, ZipWithHugeDirectory({"x.pkt", Packet()}, 200000));
  ASSERT_EQ(read.kind, BundleKind::Packet);
  EXPECT_EQ(read.destination, (FidoAddress{2, 5020, 52, 3}));
}

TEST(BundlePacket, AZipsEndIsLookedForInOneReadAndAFailedOneSaysWhy) {
  TempDir dir;
  // Stored, so that a read of the whole would take many reads.
  dir.Write("5f3a2b1c.su0", CutBeforeDirectory(Archive("zip-store", {{"x.pkt", Packet(2, 1, 1, 0, 1 << 20)}})));
  FaultFileSystem fs(HostFileSystem());
  EXPECT_EQ(ReadBundle(fs, dir.path + "5f3a2b1c.su0").kind, BundleKind::Damaged);
  EXPECT_EQ(std::count(fs.Operations().begin(), fs.Operations().end(), FileOp::Read), 2) << "the start, the end";
  // The start is read; the end's read fails.
  const auto second = std::find(std::find(fs.Operations().begin(), fs.Operations().end(), FileOp::Read) + 1,
                                fs.Operations().end(), FileOp::Read);
  FaultFileSystem failing(HostFileSystem(),
                          FaultPlan{.failAt = second - fs.Operations().begin() + 1, .error = HostFailed});
  const BundleRead read = ReadBundle(failing, dir.path + "5f3a2b1c.su0");
  EXPECT_EQ(read.kind, BundleKind::Failed);
  EXPECT_EQ(read.error, HostFailed);
}

TEST(BundlePacket, WhatIsNoFileIsPassedOverAndAFailedOpenSaysWhy) {
  TempDir dir;
  dir.Write("real.su0", Archive("zip", {{"x.pkt", Packet()}}));
  // The link leads to a good bundle, so NoFile can only come from its being a link.
  ASSERT_EQ(symlink((dir.path + "real.su0").c_str(), (dir.path + "link.su0").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path + "fifo.su0").c_str(), 0644), 0);
  EXPECT_EQ(ReadBundle(HostFileSystem(), dir.path + "missing.su0").kind, BundleKind::NoFile);
  EXPECT_EQ(ReadBundle(HostFileSystem(), dir.path + "link.su0").kind, BundleKind::NoFile);
  EXPECT_EQ(ReadBundle(HostFileSystem(), dir.path + "fifo.su0").kind, BundleKind::NoFile);
  // Root may open a file whatever its mode, so the refusal can be provoked only as another user.
  if (geteuid() != 0) {
    chmod((dir.path + "real.su0").c_str(), 0);
    const BundleRead read = ReadBundle(HostFileSystem(), dir.path + "real.su0");
    EXPECT_EQ(read.kind, BundleKind::Failed);
    EXPECT_EQ(read.error, HostAccessDenied);
  }
}

}  // namespace
