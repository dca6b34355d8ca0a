// The packet inside an ArcMail bundle, read through libarchive. Only this
// file knows the archive library.
#include "outbound/bundle_packet.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/files.h"

namespace {

// The blocks in which the library reads the file.
constexpr size_t ReadBlock = 16384;

bool IsPacketEntryName(const char* name) {
  if (name == nullptr) return false;
  size_t length = std::strlen(name);
  return length >= 4 && UpperText(std::string(name + length - 4)) == ".PKT";
}

// Whether the file starts as an archive of a kind below does: a ZIP's local
// header or end record, or the marks of RAR, 7-Zip, CAB and an LHA header's
// method. Most lost bundles that a name does not place are read only this
// far: ARJ, ARC and ZOO bundles, and files that are no archive at all, cost
// one read of a few bytes rather than the library's search of the file's
// end. An archive behind other bytes (a self-extractor) counts as none.
bool StartsAsArchive(const unsigned char* head, size_t got) {
  auto starts = [&](size_t at, std::string_view mark) {
    return got >= at + mark.size() && std::memcmp(head + at, mark.data(), mark.size()) == 0;
  };
  using namespace std::string_view_literals;
  return starts(0, "PK\x03\x04"sv) || starts(0, "PK\x05\x06"sv) || starts(0, "PK\x07\x08"sv) ||
         starts(0, "Rar!\x1A\x07"sv) || starts(0, "7z\xBC\xAF\x27\x1C"sv) || starts(0, "MSCF"sv) ||
         starts(2, "-lh"sv) || starts(2, "-lz"sv);
}

// The archive kinds of FidoNet packers that the library reads. A ZIP is
// read by its central directory, so a ZIP that is still being written (its
// directory not there yet) is none. No filters: the library would start
// outside programs for some of them.
bool SupportPackerFormats(archive* reader) {
  return archive_read_support_format_zip_seekable(reader) == ARCHIVE_OK &&
         archive_read_support_format_rar(reader) == ARCHIVE_OK &&
         archive_read_support_format_rar5(reader) == ARCHIVE_OK &&
         archive_read_support_format_7zip(reader) == ARCHIVE_OK &&
         archive_read_support_format_lha(reader) == ARCHIVE_OK && archive_read_support_format_cab(reader) == ARCHIVE_OK;
}

// The header of the first packet among the first entries; false when there
// is none, or it cannot be read whole.
bool ReadFirstPacketHeader(archive* reader, unsigned char* header) {
  for (int k = 0; k < BundleEntryLimit; ++k) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader, &entry);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return false;
    if (!IsPacketEntryName(archive_entry_pathname(entry))) continue;
    // The first packet decides, whatever it holds.
    if (archive_entry_is_encrypted(entry)) return false;
    size_t got = 0;
    while (got < PacketHeaderBytes) {
      la_ssize_t n = archive_read_data(reader, header + got, PacketHeaderBytes - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  return false;
}

}  // namespace

std::optional<FidoAddress> BundleDestination(const PString& path) {
  int fd = -1;
  if (HostOpenRead(path, fd) != HostOk) return std::nullopt;
  unsigned char header[PacketHeaderBytes];
  bool read = false;
  unsigned char head[8];
  size_t got = 0;
  // The first bytes are read without moving the file's offset: the library
  // then reads from the start.
  archive* reader =
      HostReadAt(fd, head, sizeof head, 0, got) == HostOk && StartsAsArchive(head, got) ? archive_read_new() : nullptr;
  if (reader != nullptr) {
    read = SupportPackerFormats(reader) && archive_read_open_fd(reader, fd, ReadBlock) == ARCHIVE_OK &&
           ReadFirstPacketHeader(reader, header);
    archive_read_free(reader);
  }
  // Only read from: a failed close loses nothing.
  HostClose(fd);
  if (!read) return std::nullopt;
  return PacketDestination(header);
}
