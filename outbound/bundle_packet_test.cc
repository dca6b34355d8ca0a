#include "outbound/bundle_packet.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

#include "tests/unit/temp_dir.h"

namespace {

struct Entry {
  std::string name;
  std::string bytes;
};

// A packet whose header names 2:5020/52.3, or any destination; size bytes.
std::string Packet(uint16_t zone = 2, uint16_t net = 5020, uint16_t node = 52, uint16_t point = 3, size_t size = 120) {
  std::string bytes(size, '\0');
  auto put = [&](size_t at, uint16_t word) {
    if (at + 1 >= size) return;
    bytes[at] = static_cast<char>(word & 0xFF);
    bytes[at + 1] = static_cast<char>(word >> 8);
  };
  put(2, node);
  put(22, net);
  put(36, zone);
  put(52, point);
  return bytes;
}

// An archive of the entries, written by the library: "zip" (deflated),
// "zip-store", "zip-crypt" (traditional encryption), "7zip" or "tar".
std::string Archive(const std::string& kind, const std::vector<Entry>& entries) {
  archive* writer = archive_write_new();
  if (kind.rfind("zip", 0) == 0) {
    archive_write_set_format_zip(writer);
    archive_write_set_options(writer, kind == "zip-store" ? "zip:compression=store" : "zip:compression=deflate");
    if (kind == "zip-crypt") {
      EXPECT_EQ(archive_write_set_options(writer, "zip:encryption=zipcrypt"), ARCHIVE_OK);
      archive_write_set_passphrase(writer, "secret");
    }
  } else if (kind == "7zip") {
    archive_write_set_format_7zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
  }
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    archive_write_data(writer, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

std::vector<Entry> Others(int count) {
  std::vector<Entry> entries;
  for (int k = 0; k < count; ++k) entries.push_back({"note" + std::to_string(k) + ".txt", "text"});
  return entries;
}

std::vector<Entry> With(std::vector<Entry> entries, const Entry& last) {
  entries.push_back(last);
  return entries;
}

std::optional<FidoAddress> Read(const TempDir& dir, const std::string& bytes) {
  dir.Write("5f3a2b1c.su0", bytes);
  return BundleDestination(dir.path + "5f3a2b1c.su0");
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
  };
  for (const Readable& c : cases) {
    TempDir dir;
    std::optional<FidoAddress> destination = Read(dir, c.bytes);
    ASSERT_TRUE(destination.has_value()) << c.what;
    EXPECT_EQ(*destination, (FidoAddress{2, 5020, 52, 3})) << c.what;
  }
}

TEST(BundlePacket, HeaderWordsAreUnsignedLittleEndianAndZoneZeroIsKept) {
  TempDir dir;
  std::optional<FidoAddress> destination = Read(dir, Archive("zip", {{"x.pkt", Packet(0, 0x8001, 0xFFFF, 0)}}));
  ASSERT_TRUE(destination.has_value());
  EXPECT_EQ(*destination, (FidoAddress{0, static_cast<int16_t>(0x8001), -1, 0}));
}

std::string Damaged() {
  // The deflated data of the only entry starts with a reserved block type.
  std::string zip = Archive("zip", {{"x.pkt", Packet()}});
  size_t data = 30 + static_cast<unsigned char>(zip[26]) + static_cast<unsigned char>(zip[28]);
  zip[data] = '\xFF';
  return zip;
}

TEST(BundlePacket, WhatGivesNoPacketHeaderGivesNothing) {
  const std::string whole = Archive("zip", {{"x.pkt", Packet()}});
  const Readable cases[] = {
      {"no archive", "not an archive, just bytes of a bundle"},
      {"empty ZIP", Archive("zip", {})},
      {"damaged ZIP", Damaged()},
      {"ZIP still being written", whole.substr(0, whole.size() - 40)},
      {"ZIP without a packet", Archive("zip", Others(3))},
      {"packet of 40 bytes", Archive("zip", {{"x.pkt", Packet(2, 5020, 52, 3, 40)}})},
      {"first packet short", Archive("zip", {{"a.pkt", Packet(2, 1, 1, 0, 57)}, {"b.pkt", Packet()}})},
      {"packet as 17th entry", Archive("zip", With(Others(16), {"x.pkt", Packet()}))},
      {"name only ends near .pkt", Archive("zip", {{"x.pkt.bak", Packet()}, {"xpkt", Packet()}})},
      {"encrypted packet", Archive("zip-crypt", {{"x.pkt", Packet()}})},
      {"a kind packers do not make", Archive("tar", {{"x.pkt", Packet()}})},
      {"ZIP behind other bytes", "MZ self-extractor" + whole},
  };
  for (const Readable& c : cases) {
    TempDir dir;
    EXPECT_FALSE(Read(dir, c.bytes).has_value()) << c.what;
  }
  TempDir dir;
  EXPECT_FALSE(BundleDestination(dir.path + "missing.su0").has_value());
}

}  // namespace
