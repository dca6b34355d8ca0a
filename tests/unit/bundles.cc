#include "tests/unit/bundles.h"

#include <gtest/gtest.h>

#include <archive.h>
// On Windows the entry header brings in <windows.h>, whose OpenFile
// routine would hide the file system's OpenFile: it is renamed there.
#ifdef _WIN32
#define OpenFile WindowsOpenFile
#endif
#include <archive_entry.h>
#ifdef _WIN32
#undef OpenFile
#endif

std::string Packet(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, size_t size) {
  std::string bytes(size, '\0');
  // Stores a word low byte first: net 5020 is 0x139C, so 0x9C goes to offset 22 and 0x13 to 23.
  auto put = [&](size_t at, uint16_t word) {
    // A word that does not fit whole is left out, which allows cut headers: with size 53 the point
    // at 52 stays zero.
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

std::string Archive(const std::string& kind, const std::vector<ArchiveEntry>& entries) {
  archive* writer = archive_write_new();
  // Position 0 makes rfind test the start only, so "7zip" does not match here.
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
  // Room for the entries stored as they are, and their headers: zeroing
  // megabytes for every small archive took most of a fault sweep's time.
  size_t room = 64 << 10;
  for (const ArchiveEntry& e : entries) room += e.bytes.size() + e.name.size() + 1024;
  std::vector<char> buffer(room);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    archive_write_data(writer, e.bytes.data(), e.bytes.size());
    archive_entry_free(entry);
  }
  // Closing writes the archive's end records, so used is final only after this call.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}
