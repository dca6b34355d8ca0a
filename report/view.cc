// The VIEW command: scan the outbound (and a packet directory), then write
// the three report sections.
#include "report/view.h"

#include "console/console.h"
#include "outbound/link_place.h"
#include "report/link_table.h"
#include "report/report_file.h"
#include "report/report_model.h"
#include "report/scan.h"
#include "report/section.h"

namespace {

const char* const DefaultGroup = "*:*/*.*";

}  // namespace

void View(const PString& outbound, const ViewRequest& request) {
  ViewState view;
  view.zone = OutboundZone(outbound, request.mainAka.zone);
  SetTextColour(ColourScan);
  ScanDirectory(view, outbound);
  ScanDirectory(view, request.packetDirectory);

  const PString group =
      request.group.empty() || LowerText(request.group) == "all" ? PString(DefaultGroup) : request.group;

  SetTextColour(ColourNormal);
  ConsoleWrite("Writing: ");
  SetTextColour(ColourHighlight);
  ConsoleWriteLine(request.reportName);

  ReportFile report;
  if (ReportCreate(request.reportName, report) != HostOk) {
    ConsoleWriteLine("can't create report file");
    return;
  }
  const std::vector<ReportSection> sections = BuildReport(view.links, group);
  for (size_t k = 0; k < sections.size(); ++k) {
    WriteReportSection(report, sections[k], k + 1 == sections.size() ? request.footer : PString());
  }
  if (ReportClose(report) != HostOk) ConsoleWriteLine("can't close report file");
}
