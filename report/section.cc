// The framed table of one report section.
#include "report/section.h"

#include <cstdint>

#include "fido/address.h"

namespace {

// Frame characters of code page 437.
constexpr char DoubleTopLeft = '\xC9';
constexpr char DoubleTopRight = '\xBB';
constexpr char DoubleBottomLeft = '\xC8';
constexpr char DoubleBottomRight = '\xBC';
constexpr char DoubleHorizontal = '\xCD';
constexpr char DoubleVertical = '\xBA';
// The tees join the double frame to single lines: down and up for the column lines, right and left
// for the separator.
constexpr char DoubleTeeDown = '\xD1';
constexpr char DoubleTeeUp = '\xCF';
constexpr char DoubleTeeRight = '\xC7';
constexpr char DoubleTeeLeft = '\xB6';
constexpr char SingleHorizontal = '\xC4';
constexpr char SingleCross = '\xC5';
constexpr char SingleVertical = '\xB3';
constexpr char TriangleRight = '\x10';
constexpr char TriangleLeft = '\x11';

// A row puts one blank before the address, so 21 fills the 22 columns of the first cell.
constexpr uint8_t AddressWidth = 21;
constexpr uint8_t NumberWidth = 13;

// A frame line: the address column of 22 and three number columns of 13.
PString FrameLine(char left, char fill, char joint, char right) {
  // The width is 1 + 22 + 3 * (1 + 13) + 1 = 66, the ReportWidth that title and footer are fitted
  // to.
  PString line(1, left);
  line += PString(AddressWidth + 1, fill);
  for (int column = 0; column < 3; ++column) {
    line += joint;
    line += PString(NumberWidth, fill);
  }
  line += right;
  return line;
}

// Begins at the first column line and ends with the right frame; the caller has already put the
// left frame and the 22-column cell before it.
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

}  // namespace

// The totals are taken from the section as they come, not added up from the rows here, so whoever
// fills a section must keep the two in step.
void WriteReportSection(ReportFile& report, const ReportSection& section, const PString& footer) {
  PString framedTitle;
  framedTitle += TriangleRight;
  framedTitle += " " + section.title + " ";
  framedTitle += TriangleLeft;
  ReportWriteLine(report, CentreText(framedTitle, ReportWidth));
  ReportWriteLine(report, "");

  PString heads;
  heads += DoubleVertical;
  // Blanks and words fill the cells exactly: 8 + 7 + 7 = 22, 3 + 7 + 3 = 13 and 4 + 5 + 4 = 13.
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

  for (const LinkRecord& record : section.rows) {
    PString row(1, DoubleVertical);
    row += " " + PadRight(AddressText(record.address, false), AddressWidth);
    row += NumberColumns(record.netmailBytes, record.arcmailBytes, record.fileBytes);
    ReportWriteLine(report, row);
  }
  // Without rows the separator under the heads already stands above the totals; a second would
  // double it.
  if (!section.rows.empty()) ReportWriteLine(report, separator);

  PString totals(1, DoubleVertical);
  // 13 characters of text, 8 for the count and one blank make the 22 of the address cell.
  totals += " Total nodes:" + PadLeft(DecimalText(static_cast<int64_t>(section.rows.size()), 1), 8) + " ";
  totals += NumberColumns(section.netmailTotal, section.arcmailTotal, section.fileTotal);
  ReportWriteLine(report, totals);
  ReportWriteLine(report, FrameLine(DoubleBottomLeft, DoubleHorizontal, DoubleTeeUp, DoubleBottomRight));

  if (footer.empty()) {
    ReportWriteLine(report, "");
  } else if (footer.size() < ReportWidth) {
    // The size test keeps this subtraction above zero. A footer of 24 characters gets 42 blanks;
    // one of 66 or more is written whole.
    ReportWriteLine(report, PString(ReportWidth - footer.size(), ' ') + footer);
  } else {
    ReportWriteLine(report, footer);
  }
}
