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

// Creates the temporary file beside the target, ".NAME.XXXXXX", with the
// permission bits that the finished report is to have.
HostError CreateTemporary(ReportFile& report, uint32_t permissions) {
  const std::string directory = DirectoryPart(report.target);
  const std::string prefix = directory + "." + report.target.substr(directory.size()) + ".";
  FileSystem& fs = *report.fs;
  HostError error = fs.CreateTemporary(prefix, report.file, report.temporary);
  if (error != HostOk) return error;
  error = fs.SetPermissions(report.file, permissions);
  if (error != HostOk) {
    fs.Close(report.file);
    fs.DropTemporary();
    report.temporary.clear();
  }
  return error;
}

}  // namespace

HostError ReportCreate(FileSystem& fs, const PString& name, ReportFile& report) {
  report.fs = &fs;
  report.pending.clear();
  report.name = name;
  report.target.clear();
  report.temporary.clear();
  if (name.empty()) {
    report.toStandardOutput = true;
    report.toTerminal = HostIsTerminal(StandardOutput);
    return fs.OpenStandardOutput(report.file);
  }
  report.toStandardOutput = false;
  report.toTerminal = false;
  bool exists = false;
  FileFacts facts;
  if (HostError error = fs.FollowLinks(name, report.target, exists, facts)) return error;
  // A device or a pipe takes the report as it comes, and nothing is ever
  // renamed onto it; a directory fails here as it would anywhere, and so
  // does a FIFO that nothing reads, rather than wait for a reader.
  if (exists && !facts.IsRegular()) return fs.Open(AsGiven, report.target, OpenMode::Write, report.file);
  // A new report gets the bits that creating the file would have given it;
  // an existing one keeps its own, and one that may not be written is not
  // replaced either.
  uint32_t permissions = HostNewFilePermissions();
  if (exists) {
    if (HostError error = fs.CheckWritable(report.target)) return error;
    permissions = facts.permissions;
  }
  return CreateTemporary(report, permissions);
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
    if (error == HostOk) error = fs.Rename(report.temporary, report.target);
    if (error == HostOk) {
      fs.KeepTemporary();
    } else {
      fs.DropTemporary();
    }
    report.temporary.clear();
  }
  return error;
}

void ReportAbandon(ReportFile& report) {
  if (report.file.IsOpen()) report.fs->Close(report.file);
  if (!report.temporary.empty()) report.fs->DropTemporary();
  report.temporary.clear();
}
