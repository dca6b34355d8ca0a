// The report file, or standard output for an empty name.
#include "report/report_file.h"

#include "console/console.h"
#include "host/console_io.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/process.h"
#include "text/cp437.h"

namespace {

// Lines gather in memory and go out in blocks of about this size.
constexpr size_t FlushSize = 16384;

void Flush(ReportFile& report) {
  if (report.pending.empty()) return;
  HostError error = HostWrite(report.fd, report.pending.data(), report.pending.size());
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
  HostError error = HostCreateTemporary(prefix, report.fd, report.temporary);
  if (error != HostOk) return error;
  HostHoldTemporary(report.temporary);
  error = HostSetPermissions(report.fd, permissions);
  if (error != HostOk) {
    HostClose(report.fd);
    report.fd = -1;
    HostDropTemporary();
    report.temporary.clear();
  }
  return error;
}

}  // namespace

HostError ReportCreate(const PString& name, ReportFile& report) {
  report.pending.clear();
  report.name = name;
  report.target.clear();
  report.temporary.clear();
  if (name.empty()) {
    report.fd = StandardOutput;
    report.toStandardOutput = true;
    report.toTerminal = HostIsTerminal(StandardOutput);
    return HostOk;
  }
  report.toStandardOutput = false;
  report.toTerminal = false;
  bool exists = false;
  HostFileInfo info;
  if (HostError error = HostFollowLinks(name, report.target, exists, info)) return error;
  // A device or a pipe takes the report as it comes, and nothing is ever
  // renamed onto it; a directory fails here as it would anywhere, and so
  // does a FIFO that nothing reads, rather than wait for a reader.
  if (exists && !info.isRegular) return HostOpenWrite(report.target, report.fd);
  // A new report gets the bits that creating the file would have given it;
  // an existing one keeps its own, and one that may not be written is not
  // replaced either.
  uint32_t permissions = HostNewFilePermissions();
  if (exists) {
    if (HostError error = HostCheckWritable(report.target)) return error;
    permissions = info.permissions;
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
  HostError error = HostOk;
  // Standard output stays open for whatever the run writes there later.
  if (!report.toStandardOutput) error = HostClose(report.fd);
  report.fd = -1;
  if (!report.temporary.empty()) {
    // Only a report that was closed whole goes under the name.
    if (error == HostOk) error = HostRename(report.temporary, report.target);
    if (error == HostOk) {
      HostReleaseTemporary();
    } else {
      HostDropTemporary();
    }
    report.temporary.clear();
  }
  return error;
}

void ReportAbandon(ReportFile& report) {
  if (!report.toStandardOutput && report.fd >= 0) HostClose(report.fd);
  report.fd = -1;
  if (!report.temporary.empty()) HostDropTemporary();
  report.temporary.clear();
}
