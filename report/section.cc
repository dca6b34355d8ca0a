// The report sections: the exchange sort of the link order and the framed
// table of one section.
#include "report/section.h"

#include <cstdint>
#include <utility>
#include <vector>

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

}  // namespace

void SwapOrderEntries(LinkTable& links, size_t i, size_t j, bool swap) {
  if (swap) std::swap(links.order[i], links.order[j]);
}

namespace {

// The figure of a record that a swap test compares, as one unsigned
// number whose order is the test's: the address parts, each shifted into
// unsigned 16 bits, in order of weight; the total, turned so that larger
// totals give smaller figures; the date-time, with none (0) above all.
constexpr uint64_t NoTime = uint64_t{1} << 32;

uint64_t SortFigure(SortKey key, const LinkRecord& record) {
  switch (key) {
    case SortKey::Address: {
      const int16_t parts[] = {record.address.zone, record.address.net, record.address.node, record.address.point};
      uint64_t figure = 0;
      for (int16_t part : parts) figure = (figure << 16) | static_cast<uint16_t>(part ^ INT16_MIN);
      return figure;
    }
    case SortKey::Size:
      return ~(static_cast<uint64_t>(TotalBytes(record)) ^ (uint64_t{1} << 63));
    case SortKey::Age:
      return record.oldestTime == 0 ? NoTime : record.oldestTime;
  }
  return 0;
}

}  // namespace

// Every position against itself and each later one, with no early exit:
// the ties end where these exact exchanges leave them. The figures that
// the swap tests compare are worked out once and move with their entries:
// a test answers yes when A's figure is the larger, and in the age sort
// also when A has no date-time at all (then every test says yes).
void ExchangeSort(LinkTable& links, SortKey key) {
  size_t n = links.order.size();
  std::vector<uint64_t> figures(n);
  for (size_t k = 0; k < n; ++k) figures[k] = SortFigure(key, links.records[links.order[k]]);
  for (size_t i = 0; i + 1 < n; ++i) {
    // Figures below the limit swap: those below A's, and in the age sort
    // every one when A has none (no figure lies above NoTime there).
    uint64_t limit = figures[i] + (key == SortKey::Age && figures[i] == NoTime ? 1 : 0);
    for (size_t j = i; j < n; ++j) {
      if (figures[j] >= limit) continue;
      SwapOrderEntries(links, i, j, true);
      std::swap(figures[i], figures[j]);
      limit = figures[i] + (key == SortKey::Age && figures[i] == NoTime ? 1 : 0);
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
