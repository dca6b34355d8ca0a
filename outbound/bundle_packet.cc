// The packet inside an ArcMail bundle, read through libarchive. Only this
// file knows the archive library.
#include "outbound/bundle_packet.h"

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

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "host/paths.h"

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
// one read of a few bytes. An archive behind other bytes (a self-extractor)
// counts as none.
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
// read as a stream of entries: its central directory, which a hostile
// bundle can make as large as it likes, is never read. No filters: the
// library would start outside programs for some of them.
bool SupportPackerFormats(archive* reader) {
  return archive_read_support_format_zip_streamable(reader) == ARCHIVE_OK &&
         archive_read_support_format_rar(reader) == ARCHIVE_OK &&
         archive_read_support_format_rar5(reader) == ARCHIVE_OK &&
         archive_read_support_format_7zip(reader) == ARCHIVE_OK &&
         archive_read_support_format_lha(reader) == ARCHIVE_OK && archive_read_support_format_cab(reader) == ARCHIVE_OK;
}

// The open bundle as the library reads it: through the host's reads, at an
// offset of its own, so that a failed read is told apart from a refused
// format.
struct Source {
  FileSystem& fs;
  OpenFile file;
  int64_t size = 0;
  int64_t offset = 0;
  HostError error = HostOk;        // the first failed read
  unsigned char* block = nullptr;  // ReadBlock bytes, the archive's reads
};

la_ssize_t ReadSource(archive* reader, void* data, const void** buffer) {
  Source& source = *static_cast<Source*>(data);
  size_t got = 0;
  if (HostError error = source.fs.ReadAt(source.file, source.offset, source.block, ReadBlock, got)) {
    source.error = error;
    archive_set_error(reader, EIO, "read fault");
    return ARCHIVE_FATAL;
  }
  source.offset += static_cast<int64_t>(got);
  *buffer = source.block;
  return static_cast<la_ssize_t>(got);
}

la_int64_t SeekSource(archive*, void* data, la_int64_t offset, int whence) {
  Source& source = *static_cast<Source*>(data);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.offset : source.size;
  if (offset < -base || offset > source.size - base) return ARCHIVE_FATAL;
  source.offset = base + offset;
  return source.offset;
}

la_int64_t SkipSource(archive*, void* data, la_int64_t request) {
  Source& source = *static_cast<Source*>(data);
  const int64_t skipped = request < source.size - source.offset ? request : source.size - source.offset;
  if (skipped <= 0) return 0;
  source.offset += skipped;
  return skipped;
}

// Whether the file starts as a ZIP does: a local header, an end record (an
// empty ZIP) or the mark of a spanned one.
bool StartsAsZip(const unsigned char* head, size_t got) {
  using namespace std::string_view_literals;
  if (got < 4) return false;
  const std::string_view start(reinterpret_cast<const char*>(head), 4);
  return start == "PK\x03\x04"sv || start == "PK\x05\x06"sv || start == "PK\x07\x08"sv;
}

// A ZIP's end record: its signature and 18 bytes of fields, followed by a
// comment of at most 65535 bytes that ends the file.
constexpr size_t ZipEndRecordBytes = 22;
constexpr size_t ZipEndSearchBytes = ZipEndRecordBytes + 0xFFFF;

// Whether the ZIP ends in its end record: one read of as many of its last
// bytes as the record and the longest comment take, searched from the end
// for the record's signature with the record's bytes after it. A ZIP cut
// short, or one still being written, has none: a tosser refuses it, though
// its first entries read well.
HostError FindZipEndRecord(const Source& source, bool& found) {
  found = false;
  const size_t length =
      source.size < static_cast<int64_t>(ZipEndSearchBytes) ? static_cast<size_t>(source.size) : ZipEndSearchBytes;
  const auto tail = std::make_unique_for_overwrite<unsigned char[]>(length);
  size_t got = 0;
  if (HostError error =
          source.fs.ReadAt(source.file, source.size - static_cast<int64_t>(length), tail.get(), length, got)) {
    return error;
  }
  for (size_t at = got >= ZipEndRecordBytes ? got - ZipEndRecordBytes + 1 : 0; at-- > 0;) {
    if (std::memcmp(tail.get() + at, "PK\x05\x06", 4) == 0) {
      found = true;
      break;
    }
  }
  return HostOk;
}

// The library passes the C library's error number through for some of an
// archive's faults, whatever an earlier call left there: cleared before
// each call, it can only be one that this call set.
void ClearErrorNumber() {
  errno = 0;
}

// The kind of a failure of the library: a failed read or a lack of memory
// says nothing of the bundle; anything else is the archive's fault.
BundleKind Failure(archive* reader, const Source& source) {
  return source.error != HostOk || archive_errno(reader) == ENOMEM ? BundleKind::Failed : BundleKind::Unreadable;
}

// Reads the header of the first packet among the first entries, passing
// over at most BundleSkipLimit unpacked bytes of the entries ahead of it.
BundleKind ReadFirstPacketHeader(archive* reader, const Source& source, unsigned char* header) {
  int64_t skipped = 0;
  for (int k = 0; k < BundleEntryLimit; ++k) {
    archive_entry* entry = nullptr;
    ClearErrorNumber();
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return BundleKind::Unreadable;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return Failure(reader, source);
    if (IsPacketEntryName(archive_entry_pathname(entry))) {
      // The first packet decides, whatever it holds.
      if (archive_entry_is_encrypted(entry)) return BundleKind::Unreadable;
      size_t got = 0;
      while (got < PacketHeaderBytes) {
        ClearErrorNumber();
        la_ssize_t n = archive_read_data(reader, header + got, PacketHeaderBytes - got);
        if (n < 0) return Failure(reader, source);
        if (n == 0) return BundleKind::Unreadable;
        got += static_cast<size_t>(n);
      }
      return BundleKind::Packet;
    }
    // Another entry is read through here, as far as the limit: one of a
    // known size beyond it is not even begun. (Left to the next header to
    // pass over, an entry of a solid 7-Zip block makes the library lose
    // its place in the block.)
    if (archive_entry_size_is_set(entry) && skipped + archive_entry_size(entry) > BundleSkipLimit) {
      return BundleKind::Unreadable;
    }
    unsigned char scrap[4096];
    for (;;) {
      ClearErrorNumber();
      const la_ssize_t n = archive_read_data(reader, scrap, sizeof scrap);
      if (n == 0) break;
      if (n < 0) return Failure(reader, source);
      skipped += n;
      if (skipped > BundleSkipLimit) return BundleKind::Unreadable;
    }
  }
  return BundleKind::Unreadable;
}

BundleRead ReadOpenBundle(Source& source) {
  BundleRead result;
  FileFacts facts;
  if ((result.error = source.fs.StatOpen(source.file, facts)) != HostOk) return result;
  if (!facts.IsRegular()) return {BundleKind::NoFile, {}, HostOk};
  source.size = facts.size;
  result.size = facts.size;
  result.modifiedNanoseconds = facts.modifiedNanoseconds;
  if (facts.size == 0) {
    result.kind = BundleKind::NoArchive;
    return result;
  }
  unsigned char head[8];
  size_t got = 0;
  if ((result.error = source.fs.ReadAt(source.file, 0, head, sizeof head, got)) != HostOk) return result;
  result.kind = BundleKind::NoArchive;
  if (!StartsAsArchive(head, got)) return result;
  if (StartsAsZip(head, got)) {
    bool whole = false;
    if ((result.error = FindZipEndRecord(source, whole)) != HostOk) {
      result.kind = BundleKind::Failed;
      return result;
    }
    if (!whole) {
      result.kind = BundleKind::Damaged;
      return result;
    }
  }

  result.kind = BundleKind::Failed;
  archive* reader = archive_read_new();
  if (reader == nullptr) {
    result.error = HostFailed;
    return result;
  }
  unsigned char header[PacketHeaderBytes];
  BundleKind kind = BundleKind::Failed;
  if (SupportPackerFormats(reader) && archive_read_set_read_callback(reader, ReadSource) == ARCHIVE_OK &&
      archive_read_set_seek_callback(reader, SeekSource) == ARCHIVE_OK &&
      archive_read_set_skip_callback(reader, SkipSource) == ARCHIVE_OK &&
      archive_read_set_callback_data(reader, &source) == ARCHIVE_OK) {
    ClearErrorNumber();
    kind = archive_read_open1(reader) == ARCHIVE_OK ? ReadFirstPacketHeader(reader, source, header)
                                                    : Failure(reader, source);
  }
  archive_read_free(reader);
  result.kind = kind;
  if (kind == BundleKind::Packet) result.destination = PacketDestination(header);
  if (kind == BundleKind::Failed) result.error = source.error != HostOk ? source.error : HostFailed;
  return result;
}

}  // namespace

BundleRead ReadBundle(FileSystem& fs, const PString& path, OpenFile directory, const PString& name) {
  // The archive's read block, left as it is: only what a read puts in it
  // is looked at, and a bundle that is no archive never fills it.
  unsigned char block[ReadBlock];
  Source source{fs, OpenFile{}, 0, 0, HostOk, block};
  // A path beyond the build's limit cannot be read, though it is there.
  if (PathTooLong(path)) return {BundleKind::Failed, {}, HostPathNotFound};
  // A bundle that went away, or a symbolic link in its place, is passed
  // over: the mailer sent it, or it is none of the outbound's own files.
  HostError error = directory.IsOpen() ? fs.Open(directory, name, OpenMode::ReadNoFollow, source.file)
                                       : fs.Open(AsGiven, path, OpenMode::ReadNoFollow, source.file);
  if (error == HostNotFound || error == HostPathNotFound) return {BundleKind::NoFile, {}, HostOk};
  if (error != HostOk) return {BundleKind::Failed, {}, error};
  BundleRead result = ReadOpenBundle(source);
  // Only read from: a failed close loses nothing.
  fs.Close(source.file);
  return result;
}
