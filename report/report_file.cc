// The report file, or standard output for an empty name.
#include "report/report_file.h"

#include "console/console.h"
#include "host/console_io.h"
#include "host/files.h"
#include "text/cp437.h"

namespace {

// Lines gather in memory and go out in blocks of about this size.
constexpr size_t FlushSize = 16384;

void Flush(ReportFile& report) {
  if (report.pending.empty()) return;
  HostError error = HostWrite(report.fd, report.pending.data(), report.pending.size());
  report.pending.clear();
  if (error != HostOk) IoErrorStop(error, true, report.name);
}

}  // namespace

HostError ReportCreate(const PString& name, ReportFile& report) {
  report.pending.clear();
  report.name = name;
  if (name.empty()) {
    report.fd = StandardOutput;
    report.toStandardOutput = true;
    report.toTerminal = HostIsTerminal(StandardOutput);
    return HostOk;
  }
  report.toStandardOutput = false;
  report.toTerminal = false;
  return HostCreate(name, false, report.fd);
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

HostError ReportClose(ReportFile& report) {
  Flush(report);
  HostError error = HostOk;
  // Standard output stays open for whatever the run writes there later.
  if (!report.toStandardOutput) error = HostClose(report.fd);
  report.fd = -1;
  return error;
}
