// The report file, or standard output for an empty name.
#include "report/report_file.h"

#include "console/console.h"
#include "host/console_io.h"
#include "host/paths.h"
#include "host/process.h"
#include "text/cp437.h"

namespace {

// Lines gather in memory and go out in blocks of about this size.
constexpr size_t FlushSize = 16384;

void Flush(ReportFile& report) {
  if (report.pending.empty()) return;
  HostError error = report.fs->Write(report.file, report.pending.data(), report.pending.size());
  report.pending.clear();
  if (error != HostOk) {
    // The unfinished report goes; an older one stays as it was.
    ReportAbandon(report);
    StopOnIoError(error, true, report.name);
  }
}

// Creates the temporary file beside the name, ".NAME.XXXXXX", with the
// permission bits that the finished report is to have.
HostError CreateTemporary(ReportFile& report, uint32_t permissions) {
  FileSystem& fs = *report.fs;
  HostError error = fs.CreateTemporary(report.directory, "." + report.base + ".", report.file, report.temporary);
  if (error == HostOk) {
    error = fs.SetPermissions(report.file, permissions);
    if (error != HostOk) {
      fs.Close(report.file);
      fs.DropTemporary();
      report.temporary.clear();
    }
  }
  return error;
}

// A symbolic link that only root could have made: root's, in a directory
// of root's that no one else may change (or only in their own names).
bool RootsOwnLink(const FileFacts& link, const FileFacts& directory) {
  constexpr uint32_t OthersWrite = 0022;
  constexpr uint32_t Sticky = 01000;
  return link.owner == 0 && directory.owner == 0 &&
         ((directory.permissions & OthersWrite) == 0 || (directory.permissions & Sticky) != 0);
}

}  // namespace

HostError ReportCreate(FileSystem& fs, const PString& name, ReportFile& report) {
  report.fs = &fs;
  report.pending.clear();
  report.name = name;
  report.base.clear();
  report.temporary.clear();
  if (name.empty()) {
    report.toStandardOutput = true;
    report.toTerminal = HostIsTerminal(StandardOutput);
    return fs.OpenStandardOutput(report.file);
  }
  report.toStandardOutput = false;
  report.toTerminal = false;
  // A Windows user may part the name with backslashes.
  std::string path = name;
  ToProgramSeparators(path);
  const std::string directoryPath = DirectoryPart(path);
  report.base = path.substr(directoryPath.size());
  // A directory's name is no report's.
  if (report.base.empty()) return HostAccessDenied;
  ScopedFile directory(fs);
  if (HostError error =
          fs.Open(AsGiven, directoryPath.empty() ? "." : directoryPath, OpenMode::Directory, directory.file)) {
    return error;
  }
  FileFacts facts;
  const HostError looked = fs.Stat(directory.file, report.base, false, facts);
  if (looked != HostOk && looked != HostNotFound) return looked;
  const bool exists = looked == HostOk;
  if (exists && facts.kind == FileKind::Link) {
    FileFacts held;
    if (HostError error = fs.StatOpen(directory.file, held)) return error;
    if (RootsOwnLink(facts, held)) return fs.Open(AsGiven, name, OpenMode::Write, report.file);
  }
  // A device or a pipe takes the report as it comes, and nothing is ever
  // renamed onto it; a directory fails here as it would anywhere, and so
  // does a FIFO that nothing reads, rather than wait for a reader.
  if (exists && facts.kind != FileKind::Regular && facts.kind != FileKind::Link) {
    return fs.Open(directory.file, report.base, OpenMode::Write, report.file);
  }
  // A new report gets the bits that creating the file would have given it;
  // an existing one keeps its own, and one that may not be written is not
  // replaced either.
  uint32_t permissions = HostNewFilePermissions();
  if (exists && facts.IsRegular()) {
    if (HostError error = fs.CheckWritable(directory.file, report.base)) return error;
    permissions = facts.permissions;
  }
  report.directory = directory.LetGo();
  const HostError error = CreateTemporary(report, permissions);
  if (error != HostOk) fs.Close(report.directory);
  return error;
}

void ReportWriteLine(ReportFile& report, const PString& line) {
  if (report.toTerminal) {
    report.pending += Cp437ToUtf8(line);
  } else {
    report.pending += line;
  }
  report.pending += "\r\n";
  if (report.pending.size() >= FlushSize) Flush(report);
}

void ReportWriteText(ReportFile& report, std::string_view text) {
  report.pending += text;
  if (report.pending.size() >= FlushSize) Flush(report);
}

HostError ReportClose(ReportFile& report) {
  Flush(report);
  FileSystem& fs = *report.fs;
  // Standard output stays open for whatever the run writes there later.
  HostError error = fs.Close(report.file);
  if (!report.temporary.empty()) {
    // Only a report that was closed whole goes under the name.
    if (error == HostOk) error = fs.Rename(report.directory, report.temporary, report.base);
    if (error == HostOk) {
      fs.KeepTemporary();
    } else {
      fs.DropTemporary();
    }
    report.temporary.clear();
  }
  if (report.directory.IsOpen()) fs.Close(report.directory);
  return error;
}

void ReportAbandon(ReportFile& report) {
  if (report.file.IsOpen()) report.fs->Close(report.file);
  if (!report.temporary.empty()) report.fs->DropTemporary();
  report.temporary.clear();
  if (report.directory.IsOpen()) report.fs->Close(report.directory);
}
