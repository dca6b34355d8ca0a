// The VIEW command: scan the outbound (and a packet directory), then write
// the three report sections.
#include "report/view.h"

#include "app/args.h"
#include "app/console.h"
#include "app/entry.h"
#include "report/link_table.h"
#include "report/report_file.h"
#include "report/scan.h"
#include "report/section.h"

namespace {

const char* const DefaultGroup = "*:*/*.*";
constexpr int64_t TopRows = 10;

}  // namespace

void View(uint8_t argCount) {
  ViewState view;
  SetTextColour(ColourScan);
  ScanDirectory(view, OutboundPath);

  PString& group = CommandArgs.args[3];
  if (group.empty() || LowerText(group) == "all") group = DefaultGroup;

  if (argCount >= 2) ScanDirectory(view, CommandArgs.args[2]);

  SetTextColour(ColourNormal);
  LinkTable& links = view.links;
  links.order.resize(links.records.size());
  for (size_t k = 0; k < links.order.size(); ++k) links.order[k] = static_cast<uint32_t>(k);

  const PString& reportName = CommandArgs.args[1];
  ConsoleWrite("Writing: ");
  SetTextColour(ColourHighlight);
  ConsoleWriteLine(reportName);

  ReportFile report;
  if (ReportCreate(reportName, report) != 0) {
    ConsoleWriteLine("can't create report file");
    return;
  }
  ExchangeSort(links, SortKey::Address);
  WriteReportSection(report, links, group, "Link outbound statistics", "",
                     static_cast<int64_t>(links.records.size()));
  ExchangeSort(links, SortKey::Size);
  WriteReportSection(report, links, group, "Top 10 sizes", "", TopRows);
  ExchangeSort(links, SortKey::Age);
  WriteReportSection(report, links, group, "Top 10 ages", ReportFooter, TopRows);
  if (ReportClose(report) != 0) ConsoleWriteLine("can't close report file");
}
