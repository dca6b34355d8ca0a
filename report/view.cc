// The VIEW command: scan the outbound (and a packet directory), then write
// the report: the three framed sections, or the links of the first one in
// a format that machines read.
#include "report/view.h"

#include <new>

#include "console/console.h"
#include "host/process.h"
#include "outbound/link_place.h"
#include "report/link_table.h"
#include "report/report_file.h"
#include "report/report_json.h"
#include "report/report_model.h"
#include "report/report_prom.h"
#include "report/scan.h"
#include "report/section.h"

namespace {

// BuildReport gets this mask for an empty group and for "all" in any letter case.
const char* const DefaultGroup = "*:*/*.*";

// The size test has to come first: for a text shorter than the ending the unsigned subtraction
// would wrap round.
bool EndsWith(const PString& text, const PString& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

ReportFormat ReportFormatOfName(const PString& name) {
  const PString lower = LowerText(name);
  if (EndsWith(lower, ".json")) return ReportFormat::Json;
  if (EndsWith(lower, ".prom")) return ReportFormat::Prometheus;
  return ReportFormat::Framed;
}

namespace {

bool WriteView(const std::vector<ZoneOutbound>& outbounds, const ViewRequest& request, ViewState& view,
               ReportFile& report) {
  for (const ZoneOutbound& outbound : outbounds) {
    if (!outbound.shown) SayOutbound(outbound.path);
    view.zone = outbound.zone;
    SetTextColour(ColourScan);
    ScanDirectory(view, outbound.path);
  }
  // The packet directory's flow files, if any, are of the main zone: only
  // a zone outbound's flow files are of its zone (out.007 given).
  if (!outbounds.empty()) view.zone = outbounds[0].baseZone;
  ScanDirectory(view, request.packetDirectory);
  for (const BinkdFileBox& box : request.fileBoxes) ScanFileBox(view, box.address, box.path, box.flavour);
  MergeLinkStates(view);

  const PString group =
      request.group.empty() || LowerText(request.group) == "all" ? PString(DefaultGroup) : request.group;

  SetTextColour(ColourNormal);
  ConsoleWrite("Writing: ");
  SetTextColour(ColourHighlight);
  ConsoleWriteLine(request.reportName);

  if (HostError error = ReportCreate(view.fs, request.reportName, report)) {
    ConsoleWriteLine("can't create report file" + HostReasonText(error));
    return false;
  }
  const std::vector<ReportSection> sections = BuildReport(view.links, group);
  const ReportFormat format = ReportFormatOfName(request.reportName);
  if (format == ReportFormat::Framed) {
    for (size_t k = 0; k < sections.size(); ++k) {
      WriteReportSection(report, sections[k], k + 1 == sections.size() ? request.footer : PString());
    }
  } else {
    ReportFacts facts{request.program, request.version, outbounds.empty() ? PString() : outbounds[0].path,
                      request.mainAka, group,           HostUnixTime()};
    facts.staleFlagSeconds = request.staleFlagSeconds;
    facts.scanSuccess = request.zoneOutboundsSearched && !view.unsearched;
    ReportWriteText(
        report, format == ReportFormat::Json ? JsonReport(facts, sections[0]) : PrometheusReport(facts, sections[0]));
  }
  if (HostError error = ReportClose(report)) {
    ConsoleWriteLine("can't close report file" + HostReasonText(error));
    return false;
  }
  return !view.failed;
}

}  // namespace

CommandResult View(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds, const ViewRequest& request) {
  ViewState view(fs);
  ReportFile report;
  try {
    const bool written = WriteView(outbounds, request, view, report);
    return CommandResult{!written, std::nullopt};
  } catch (const IoStop& stop) {
    ReportAbandon(report);
    return CommandResult{true, stop};
  } catch (const std::bad_alloc&) {
    // The program says it and ends; the unfinished report goes first.
    ReportAbandon(report);
    throw;
  }
}
