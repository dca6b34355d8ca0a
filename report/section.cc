// The report sections: the exchange sort of the link order and the framed
// table of one section.
#include "report/section.h"

#include <utility>

#include "fido/address.h"
#include "fido/group.h"

namespace {

// Frame characters of code page 437.
constexpr char DoubleTopLeft = '\xC9';
constexpr char DoubleTopRight = '\xBB';
constexpr char DoubleBottomLeft = '\xC8';
constexpr char DoubleBottomRight = '\xBC';
constexpr char DoubleHorizontal = '\xCD';
constexpr char DoubleVertical = '\xBA';
constexpr char DoubleTeeDown = '\xD1';
constexpr char DoubleTeeUp = '\xCF';
constexpr char DoubleTeeRight = '\xC7';
constexpr char DoubleTeeLeft = '\xB6';
constexpr char SingleHorizontal = '\xC4';
constexpr char SingleCross = '\xC5';
constexpr char SingleVertical = '\xB3';
constexpr char TriangleRight = '\x10';
constexpr char TriangleLeft = '\x11';

constexpr uint8_t AddressWidth = 21;
constexpr uint8_t NumberWidth = 13;

// A frame line: the address column of 22 and three number columns of 13.
PString FrameLine(char left, char fill, char joint, char right) {
  PString line(1, left);
  line += PString(AddressWidth + 1, fill);
  for (int column = 0; column < 3; ++column) {
    line += joint;
    line += PString(NumberWidth, fill);
  }
  line += right;
  return line;
}

PString NumberColumns(int64_t netmail, int64_t arcmail, int64_t files) {
  PString text;
  text += SingleVertical;
  text += PadLeft(FormatSize(netmail), NumberWidth);
  text += SingleVertical;
  text += PadLeft(FormatSize(arcmail), NumberWidth);
  text += SingleVertical;
  text += PadLeft(FormatSize(files), NumberWidth);
  text += DoubleVertical;
  return text;
}

int64_t TotalBytes(const LinkRecord& record) {
  return record.netmailBytes + record.arcmailBytes + record.fileBytes;
}

// Whether the entries naming a (earlier position) and b are to change
// places. Packed date-times compare unsigned; 0 (none) goes last.
bool SwapTest(SortKey key, const LinkRecord& a, const LinkRecord& b) {
  switch (key) {
    case SortKey::Address:
      return AddressGreater(a.address, b.address);
    case SortKey::Size:
      return TotalBytes(a) < TotalBytes(b);
    case SortKey::Age:
      return a.oldestTime == 0 || (b.oldestTime != 0 && b.oldestTime < a.oldestTime);
  }
  return false;
}

}  // namespace

void SwapOrderEntries(LinkTable& links, size_t i, size_t j, bool swap) {
  if (swap) std::swap(links.order[i], links.order[j]);
}

// Every position against itself and each later one, with no early exit:
// the ties end where these exact exchanges leave them.
void ExchangeSort(LinkTable& links, SortKey key) {
  size_t n = links.order.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    for (size_t j = i; j < n; ++j) {
      const LinkRecord& a = links.records[links.order[i]];
      const LinkRecord& b = links.records[links.order[j]];
      SwapOrderEntries(links, i, j, SwapTest(key, a, b));
    }
  }
}

void WriteReportSection(ReportFile& report, const LinkTable& links, const PString& group,
                        const PString& title, const PString& footer, int64_t rowLimit) {
  int64_t count = static_cast<int64_t>(links.order.size());
  if (count < rowLimit) rowLimit = count;

  PString framedTitle;
  framedTitle += TriangleRight;
  framedTitle += " " + title + " ";
  framedTitle += TriangleLeft;
  ReportWriteLine(report, CentreText(framedTitle, ReportWidth));
  ReportWriteLine(report, "");

  PString heads;
  heads += DoubleVertical;
  heads += PString(8, ' ') + "Address" + PString(7, ' ');
  heads += SingleVertical;
  heads += PString(3, ' ') + "Netmail" + PString(3, ' ');
  heads += SingleVertical;
  heads += PString(3, ' ') + "Arcmail" + PString(3, ' ');
  heads += SingleVertical;
  heads += PString(4, ' ') + "Files" + PString(4, ' ');
  heads += DoubleVertical;
  const PString separator = FrameLine(DoubleTeeRight, SingleHorizontal, SingleCross, DoubleTeeLeft);
  ReportWriteLine(report, FrameLine(DoubleTopLeft, DoubleHorizontal, DoubleTeeDown, DoubleTopRight));
  ReportWriteLine(report, heads);
  ReportWriteLine(report, separator);

  int64_t netmailTotal = 0;
  int64_t arcmailTotal = 0;
  int64_t fileTotal = 0;
  int64_t rows = 0;
  for (uint32_t index : links.order) {
    const LinkRecord& record = links.records[index];
    if (!MatchAddressGroup(record.address, group)) continue;
    if (rows == rowLimit) break;
    ++rows;
    netmailTotal += record.netmailBytes;
    arcmailTotal += record.arcmailBytes;
    fileTotal += record.fileBytes;
    PString row(1, DoubleVertical);
    row += " " + PadRight(AddressText(record.address, false), AddressWidth);
    row += NumberColumns(record.netmailBytes, record.arcmailBytes, record.fileBytes);
    ReportWriteLine(report, row);
  }
  if (rows > 0) ReportWriteLine(report, separator);

  PString totals(1, DoubleVertical);
  totals += " Total nodes:" + PadLeft(DecimalText(rows, 1), 8) + " ";
  totals += NumberColumns(netmailTotal, arcmailTotal, fileTotal);
  ReportWriteLine(report, totals);
  ReportWriteLine(report, FrameLine(DoubleBottomLeft, DoubleHorizontal, DoubleTeeUp, DoubleBottomRight));

  if (footer.empty()) {
    ReportWriteLine(report, "");
  } else if (footer.size() < ReportWidth) {
    ReportWriteLine(report, PString(ReportWidth - footer.size(), ' ') + footer);
  } else {
    ReportWriteLine(report, footer);
  }
}
