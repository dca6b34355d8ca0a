// Writes a hostile 7-Zip bundle for bench/hostile.sh: one entry of the
// given number of MiB of zeros, then a netmail packet for 2:5020/1, in one
// solid block compressed as asked (bzip2 packs 8 GiB of zeros into about
// 50 KB), so that a reader must unpack all the zeros to reach the packet.
//
//     make_7zip OUTPUT MIB COMPRESSION
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Add(archive* writer, const char* name, int64_t size) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, name);
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, size);
  archive_write_header(writer, entry);
  archive_entry_free(entry);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_7zip OUTPUT MIB COMPRESSION\n");
    return 2;
  }
  const int64_t mib = std::atoll(argv[2]);
  archive* writer = archive_write_new();
  archive_write_set_format_7zip(writer);
  if (archive_write_set_options(writer, (std::string("7zip:compression=") + argv[3]).c_str()) != ARCHIVE_OK ||
      archive_write_open_filename(writer, argv[1]) != ARCHIVE_OK) {
    std::fprintf(stderr, "make_7zip: %s\n", archive_error_string(writer));
    return 1;
  }
  Add(writer, "zeros.bin", mib << 20);
  const std::vector<char> block(1 << 20, 0);
  for (int64_t k = 0; k < mib; ++k) archive_write_data(writer, block.data(), block.size());
  // The packet's header: node 1 at offset 2, net 5020 at 22, zone 2 at 36.
  std::string packet(120, '\0');
  packet[2] = 1;
  packet[22] = static_cast<char>(5020 & 0xFF);
  packet[23] = static_cast<char>(5020 >> 8);
  packet[36] = 2;
  Add(writer, "5f3a2b1c.pkt", static_cast<int64_t>(packet.size()));
  archive_write_data(writer, packet.data(), packet.size());
  const int closed = archive_write_close(writer);
  archive_write_free(writer);
  return closed == ARCHIVE_OK ? 0 : 1;
}
