/*
 * Checks the framed report section byte for byte and the sorts that put its rows in order. Small
 * helpers build link tables by hand and spell out the expected lines, so that a section written to
 * a temporary file can be read back and compared with them. The rows come from SelectSection,
 * which takes the group and the row limit, and WriteReportSection puts the frame, title and footer
 * around them. The sort tests skip the file and look at the order list of the table, first against
 * orders worked out by hand and then against a plain exchange sort kept here as the reference.
 * Each sort starts from the order that the one before it left, so the sequence of calls is part of
 * the result.
 */
#include "report/section.h"

#include <gtest/gtest.h>

#include "host/file_system.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fido/address.h"
#include "report/link_table.h"
#include "report/report_file.h"
#include "tests/unit/temp_dir.h"

namespace {

using std::string;

string Repeat(size_t n, char c) {
  return string(n, c);
}

// The fixed lines of every section, spelled out character by character.
const string TopFrame = "\xC9" + Repeat(22, '\xCD') + "\xD1" + Repeat(13, '\xCD') + "\xD1" + Repeat(13, '\xCD') +
                        "\xD1" + Repeat(13, '\xCD') + "\xBB";
// Each fixed line is 66 characters wide: five frame characters, the address column of 22 and three
// number columns of 13. A change to one column width has to be made in all four lines and in Row,
// Totals and Column.
const string Heads = "\xBA" + Repeat(8, ' ') + "Address" + Repeat(7, ' ') + "\xB3" + Repeat(3, ' ') + "Netmail" +
                     Repeat(3, ' ') + "\xB3" + Repeat(3, ' ') + "Arcmail" + Repeat(3, ' ') + "\xB3" + Repeat(4, ' ') +
                     "Files" + Repeat(4, ' ') + "\xBA";
const string Separator = "\xC7" + Repeat(22, '\xC4') + "\xC5" + Repeat(13, '\xC4') + "\xC5" + Repeat(13, '\xC4') +
                         "\xC5" + Repeat(13, '\xC4') + "\xB6";
const string BottomFrame = "\xC8" + Repeat(22, '\xCD') + "\xCF" + Repeat(13, '\xCD') + "\xCF" + Repeat(13, '\xCD') +
                           "\xCF" + Repeat(13, '\xCD') + "\xBC";
const string AllLinks = "*:*/*.*";

FidoAddress Address(int16_t zone, int16_t net, int16_t node, int16_t point = 0) {
  FidoAddress address;
  address.zone = zone;
  address.net = net;
  address.node = node;
  address.point = point;
  return address;
}

// An oldest time of 0 stands for a link without a date-time, which the age sort puts last.
LinkRecord Link(FidoAddress address, int64_t netmail = 0, int64_t arcmail = 0, int64_t files = 0, uint32_t oldest = 0) {
  LinkRecord record;
  record.address = address;
  record.netmailBytes = netmail;
  record.arcmailBytes = arcmail;
  record.fileBytes = files;
  record.oldestTime = oldest;
  return record;
}

// Fills order with 0, 1, 2 and so on, so the table starts in record order. The sorts work on these
// indexes, and a table with records but an empty order would give them nothing to sort.
LinkTable Table(const std::vector<LinkRecord>& records) {
  LinkTable links;
  links.records = records;
  for (size_t k = 0; k < records.size(); ++k) links.order.push_back(static_cast<uint32_t>(k));
  return links;
}

// A number column: the size text brought to 13 characters.
string Column(const string& sizeText) {
  // The size text brings its own last character, a blank or a "k": "12,345 " has 7 characters and
  // gets 6 blanks before it. A text of more than 13 characters would wrap the unsigned difference
  // and make the string constructor throw.
  return Repeat(13 - sizeText.size(), ' ') + sizeText;
}

// The blank after the frame and the 21 characters of padded address make up the column of 22. For
// "2:200/110", 9 characters long, 12 blanks follow.
string Row(const string& address, const string& netmail, const string& arcmail, const string& files) {
  return "\xBA " + address + Repeat(21 - address.size(), ' ') + "\xB3" + Column(netmail) + "\xB3" + Column(arcmail) +
         "\xB3" + Column(files) + "\xBA";
}

// The label with its leading blank takes 13 characters, the right-aligned count 8 and the closing
// blank 1, which again makes 22.
string Totals(const string& nodes, const string& netmail, const string& arcmail, const string& files) {
  return "\xBA Total nodes:" + Repeat(8 - nodes.size(), ' ') + nodes + " \xB3" + Column(netmail) + "\xB3" +
         Column(arcmail) + "\xB3" + Column(files) + "\xBA";
}

class SectionTest : public ::testing::Test {
 protected:
  // The bytes that one section writes into a fresh report file.
  string Section(const LinkTable& links, const string& group, const string& title, const string& footer,
                 int64_t rowLimit) {
    // Tests that loop over cases use this same path again and again, so they rely on ReportCreate
    // starting the file anew.
    string path = dir_.path + "report.txt";
    ReportFile report;
    EXPECT_EQ(ReportCreate(HostFileSystem(), path, report), 0);
    WriteReportSection(report, SelectSection(links, group, title, rowLimit), footer);
    // The report is closed before it is read back, so that nothing is still held in a buffer. The
    // binary mode below keeps CR LF as it was written.
    EXPECT_EQ(ReportClose(report), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The lines of a section, each ended by CR LF.
  static string Lines(const std::vector<string>& lines) {
    // An empty string in the list becomes a bare CR LF. The last "" in the expected lists is the
    // line of an empty footer, which is still written.
    string text;
    for (const string& line : lines) text += line + "\r\n";
    return text;
  }

  TempDir dir_;
};

std::vector<FidoAddress> OrderedAddresses(const LinkTable& links) {
  std::vector<FidoAddress> addresses;
  for (uint32_t index : links.order) addresses.push_back(links.records[index].address);
  return addresses;
}

TEST_F(SectionTest, EmptyTableGivesFramesAndZeroTotals) {
  string title = Repeat(19, ' ') + "\x10 Link outbound statistics \x11" + Repeat(19, ' ');
  EXPECT_EQ(Section(Table({}), AllLinks, "Link outbound statistics", "", 0),
            Lines({title, "", TopFrame, Heads, Separator, Totals("0", "- ", "- ", "- "), BottomFrame, ""}));
}

TEST_F(SectionTest, RowShowsDashForZeroAndStarForSixty) {
  LinkTable links = Table({Link(Address(2, 200, 110), 12'345, 0, 60)});
  // Spelled out here instead of built by Row, so the layout is also checked without that helper.
  string row = "\xBA 2:200/110" + Repeat(12, ' ') + "\xB3" + Repeat(6, ' ') + "12,345 " + "\xB3" + Repeat(11, ' ') +
               "- " + "\xB3" + Repeat(11, ' ') + "* " + "\xBA";
  string title = Repeat(25, ' ') + "\x10 Top 10 sizes \x11" + Repeat(25, ' ');
  EXPECT_EQ(Section(links, AllLinks, "Top 10 sizes", "", 10),
            Lines({title, "", TopFrame, Heads, Separator, row, Separator, Totals("1", "12,345 ", "- ", "* "),
                   BottomFrame, ""}));
}

TEST_F(SectionTest, TitleIsCentredWithTheSpareBlankOnTheRight) {
  struct Case {
    const char* title;
    size_t left;
    size_t framed;
    size_t right;
  };
  // The framed width is the title plus two arrows and two blanks. "Top 10 ages" gives 11 + 4 = 15,
  // which leaves 66 - 15 = 51 blanks: 25 on the left and 26 on the right.
  const Case cases[] = {
      {"Top 10 ages", 25, 15, 26},
      {"Top 10 sizes", 25, 16, 25},
      {"Link outbound statistics", 19, 28, 19},
  };
  for (const Case& c : cases) {
    string bytes = Section(Table({}), AllLinks, c.title, "", 10);
    string expected = Repeat(c.left, ' ') + "\x10 " + c.title + " \x11" + Repeat(c.right, ' ') + "\r\n";
    ASSERT_EQ(4 + string(c.title).size(), c.framed);
    EXPECT_EQ(bytes.substr(0, expected.size()), expected) << c.title;
  }
}

TEST_F(SectionTest, FooterIsRightAlignedInTheReportWidth) {
  struct Case {
    string footer;
    string line;
  };
  const string dosFooter = "\x10 KELVA for DOS, v1.01 \x11";
  const string os2Footer = "\x10 KELVA for OS/2, v1.01 \x11";
  const string wide = Repeat(70, 'w');
  ASSERT_EQ(dosFooter.size(), 24u);
  ASSERT_EQ(os2Footer.size(), 25u);
  // The blanks fill the line up to 66: 66 - 24 = 42 and 66 - 25 = 41. The footer of 70 characters
  // leaves no room and gets none.
  const Case cases[] = {
      {dosFooter, Repeat(42, ' ') + dosFooter},
      {os2Footer, Repeat(41, ' ') + os2Footer},
      {wide, wide},  // longer than the width: written whole
      {"", ""},
  };
  for (const Case& c : cases) {
    string bytes = Section(Table({}), AllLinks, "Top 10 ages", c.footer, 10);
    // The tail starts at the bottom frame, so the blanks before the footer are compared from the
    // start of its line.
    string tail = BottomFrame + "\r\n" + c.line + "\r\n";
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail) << c.footer;
  }
}

TEST_F(SectionTest, GroupExcludedLinksTakeNoRowAndNoTotal) {
  // Thirteen links of net 100; the group leaves out nodes 2 and 5, and
  // the limit of ten rows stops before node 13.
  std::vector<LinkRecord> records;
  for (int16_t node = 1; node <= 13; ++node) records.push_back(Link(Address(2, 100, node), 0, 0, 1'000 * node));
  LinkTable links = Table(records);
  // Both "!" and "~" mark an exclusion. Eleven of the thirteen links pass the group, one more than
  // the limit.
  string bytes = Section(links, "2:100/*.* !2:100/2 ~2:100/5", "Top 10 sizes", "", 10);

  std::vector<string> lines = {Repeat(25, ' ') + "\x10 Top 10 sizes \x11" + Repeat(25, ' '), "", TopFrame, Heads,
                               Separator};
  int64_t total = 0;
  // An excluded link does not use up a place, so the ten rows reach node 12. The totals cover the
  // rows shown: ten nodes and 71,000 bytes, without the 13,000 of node 13.
  for (int node : {1, 3, 4, 6, 7, 8, 9, 10, 11, 12}) {
    lines.push_back(Row("2:100/" + std::to_string(node), "- ", "- ", FormatSize(1'000 * node)));
    total += 1'000 * node;
  }
  ASSERT_EQ(total, 71'000);
  lines.push_back(Separator);
  lines.push_back(Totals("10", "- ", "- ", "71,000 "));
  lines.push_back(BottomFrame);
  lines.push_back("");
  EXPECT_EQ(bytes, Lines(lines));
}

TEST_F(SectionTest, RowLimitAboveCountAndAllExcluded) {
  LinkTable links = Table({Link(Address(1, 1, 1), 100), Link(Address(1, 1, 2), 200)});
  // Only exclusions: nothing matches, so no row and no second separator.
  string none = Section(links, "!1:*/*.*", "Top 10 sizes", "", 10);
  // Two separators in a row would mean that the one closing the rows was written although there
  // were none.
  EXPECT_EQ(none.find(Separator + "\r\n" + Separator), string::npos);
  EXPECT_NE(none.find(Separator + "\r\n" + Totals("0", "- ", "- ", "- ") + "\r\n"), string::npos);

  string both = Section(links, AllLinks, "Top 10 sizes", "", 1'000);
  EXPECT_NE(both.find(Totals("2", "300 ", "- ", "- ")), string::npos);
}

TEST_F(SectionTest, SizesBeyondThirtyTwoBits) {
  LinkTable links =
      Table({Link(Address(2, 5020, 1), 5'000'000'000, 3'000'000'000), Link(Address(2, 5020, 2), 0, 3'000'000'000)});
  string bytes = Section(links, AllLinks, "Link outbound statistics", "", 2);
  // Sizes in k are cut, not rounded: 5,000,000,000 / 1024 is 4,882,812.5. The total is summed in
  // bytes first: 6,000,000,000 / 1024 is exactly 5,859,375, while adding the two cut values would
  // give 5,859,374.
  EXPECT_NE(bytes.find(Row("2:5020/1", "4,882,812k", "2,929,687k", "- ")), string::npos);
  EXPECT_NE(bytes.find(Totals("2", "4,882,812k", "5,859,375k", "- ")), string::npos);
}

TEST_F(SectionTest, PointIsShownOnlyWhenNotZero) {
  LinkTable links = Table({Link(Address(2, 200, 110, 10), 1)});
  string bytes = Section(links, AllLinks, "Top 10 sizes", "", 10);
  EXPECT_NE(bytes.find(Row("2:200/110.10", "1 ", "- ", "- ")), string::npos);
}

TEST(SectionSort, ByAddressAscending) {
  // Nets 30 and 200 and nodes 9 and 110 would come out the other way round if compared as text.
  // The node itself, point 0, goes before its point 10.
  LinkTable links = Table({Link(Address(2, 200, 110, 10)), Link(Address(1, 500, 1)), Link(Address(2, 200, 110)),
                           Link(Address(2, 30, 7)), Link(Address(2, 200, 9))});
  ExchangeSort(links, SortKey::Address);
  std::vector<FidoAddress> expected = {Address(1, 500, 1), Address(2, 30, 7), Address(2, 200, 9), Address(2, 200, 110),
                                       Address(2, 200, 110, 10)};
  EXPECT_EQ(OrderedAddresses(links), expected);
}

TEST(SectionSort, BySizeLargestFirstWithExchangeTies) {
  struct Case {
    std::vector<int64_t> totals;     // in record order
    std::vector<uint32_t> expected;  // record indexes after the sort
  };
  const Case cases[] = {
      // Equal totals come out swapped: a stable sort would keep 0 before 1.
      {{7, 7, 9}, {2, 1, 0}},
      {{1, 2, 3, 4}, {3, 2, 1, 0}},
      {{5}, {0}},
      {{}, {}},
      // Totals compared as 64-bit numbers, not cut to 32 bits.
      {{(int64_t{1} << 32) + 1, 3'000'000'000}, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<LinkRecord> records;
    for (size_t k = 0; k < c.totals.size(); ++k) {
      // The total is split over two columns, 7 into 3 and 4, so the sort has to add the columns up
      // to get it right.
      records.push_back(
          Link(Address(1, 1, static_cast<int16_t>(k)), c.totals[k] / 2, 0, c.totals[k] - c.totals[k] / 2));
    }
    LinkTable links = Table(records);
    ExchangeSort(links, SortKey::Size);
    EXPECT_EQ(links.order, c.expected) << ::testing::PrintToString(c.totals);
  }
}

TEST(SectionSort, ByAgeOldestFirstUndatedLast) {
  // Packed date-times; 2044 and later have the top bit set.
  const uint32_t y1990 = (10u << 25) | (1u << 21) | (1u << 16);
  const uint32_t y2000 = (20u << 25) | (6u << 21) | (15u << 16);
  // Taken as a signed number this value would be negative and sort before 1990, so the age sort
  // must compare unsigned.
  const uint32_t y2050 = (70u << 25) | (1u << 21) | (1u << 16);
  struct Case {
    std::vector<uint32_t> times;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {{5, 3, 0}, {1, 0, 2}},
      // Two undated links behind a dated one, in the order the exchanges leave.
      {{0, 0, 5}, {2, 1, 0}},
      {{y2050, y1990, y2000}, {1, 2, 0}},
      {{0, y2050, y1990}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<LinkRecord> records;
    for (size_t k = 0; k < c.times.size(); ++k) {
      records.push_back(Link(Address(1, 1, static_cast<int16_t>(k)), 0, 0, 0, c.times[k]));
    }
    LinkTable links = Table(records);
    ExchangeSort(links, SortKey::Age);
    EXPECT_EQ(links.order, c.expected) << ::testing::PrintToString(c.times);
  }
}

// The designed swap test of the address sort: a comes after b (zone, net,
// node, point; signed).
bool AddressGreater(const FidoAddress& a, const FidoAddress& b) {
  // Equal addresses give false, so they are not exchanged.
  if (a.zone != b.zone) return a.zone > b.zone;
  if (a.net != b.net) return a.net > b.net;
  if (a.node != b.node) return a.node > b.node;
  return a.point > b.point;
}

// The designed procedure, word for word: every position against itself
// and each later one, exchanging when the swap test says so.
void ReferenceSort(LinkTable& links, SortKey key) {
  // Written as i + 1 < size because size - 1 would wrap for an empty table.
  for (size_t i = 0; i + 1 < links.order.size(); ++i) {
    for (size_t j = i; j < links.order.size(); ++j) {
      const LinkRecord& a = links.records[links.order[i]];
      const LinkRecord& b = links.records[links.order[j]];
      int64_t totalA = a.netmailBytes + a.arcmailBytes + a.fileBytes;
      int64_t totalB = b.netmailBytes + b.arcmailBytes + b.fileBytes;
      // An undated link at i is exchanged with whatever stands at j, even another undated one or
      // itself. For times 0, 0, 5 the order goes from 0, 1, 2 to 1, 0, 2, then 2, 0, 1 and at last
      // 2, 1, 0.
      bool ageSwap = a.oldestTime == 0 || (b.oldestTime != 0 && b.oldestTime < a.oldestTime);
      bool swap = key == SortKey::Address ? AddressGreater(a.address, b.address)
                  : key == SortKey::Size  ? totalA < totalB
                                          : ageSwap;
      if (swap) SwapOrderEntries(links, i, j);
    }
  }
}

// A fixed seed and unsigned wrap-around give the same sequence of numbers on every run. The low 8
// bits are dropped because they repeat after short periods in a generator of this kind. The bound
// must not be 0.
size_t Next(uint32_t& seed, size_t bound) {
  seed = seed * 1103515245u + 12345u;
  return static_cast<size_t>((seed >> 8) % bound);
}

// Tables full of ties and extreme values, sorted in the sequence of the
// report: each sort must leave exactly the order that the procedure does.
TEST(SectionSort, ExchangesAsTheDesignedProcedure) {
  const int16_t parts[] = {INT16_MIN, -1, 0, 1, 2, INT16_MAX};
  // The repeated values make ties frequent. The largest is a quarter of the range, so adding the
  // columns cannot overflow.
  const int64_t sizes[] = {0, 1, 7, 7, INT64_MAX / 4, -5};
  const uint32_t times[] = {0, 1, 0x80000000u, 0xFFFFFFFFu, 5, 5};
  uint32_t seed = 12345;
  for (int round = 0; round < 80; ++round) {
    std::vector<LinkRecord> records;
    size_t count = Next(seed, 60);
    for (size_t k = 0; k < count; ++k) {
      // The order in which the arguments are evaluated is left to the compiler, so the tables may
      // differ between builds. The comparison still holds, as both sorts get the same records.
      FidoAddress address =
          Address(parts[Next(seed, 6)], parts[Next(seed, 6)], parts[Next(seed, 6)], parts[Next(seed, 6)]);
      records.push_back(Link(address, sizes[Next(seed, 6)], sizes[Next(seed, 6)] / 2, 0, times[Next(seed, 6)]));
      // Every other round, tables with no ties at all (one record with no
      // date-time at most), which a sort may order without the exchanges.
      if (round % 2 == 1) {
        const auto unique = static_cast<int16_t>(k);
        // The net is k itself, and k stays below 60, so a multiple of 64 plus k cannot be equal
        // for two records.
        records.back() = Link(Address(2, unique, static_cast<int16_t>(Next(seed, 9))),
                              static_cast<int64_t>(Next(seed, 1000) * 64 + k), 0, 0,
                              k == 3 ? 0 : static_cast<uint32_t>(Next(seed, 1000) * 64 + k));
      }
    }
    LinkTable fast = Table(records);
    LinkTable reference = Table(records);
    // Both tables go through the three sorts without being reset, so the ties of one key depend on
    // the order left by the key before.
    for (SortKey key : {SortKey::Address, SortKey::Size, SortKey::Age}) {
      ExchangeSort(fast, key);
      ReferenceSort(reference, key);
      ASSERT_EQ(fast.order, reference.order) << "round " << round << " key " << static_cast<int>(key);
    }
  }
}

TEST(SectionSort, SortsStartFromThePreviousOrder) {
  // Ties of the size sort fall by the address order that came before it.
  // From record order (7, 9, 7) alone the size sort would give 1, 0, 2.
  LinkTable links = Table({Link(Address(2, 100, 1), 7), Link(Address(2, 300, 1), 9), Link(Address(2, 200, 1), 7)});
  ExchangeSort(links, SortKey::Address);
  EXPECT_EQ(links.order, (std::vector<uint32_t>{0, 2, 1}));
  // The totals now stand as 7, 7, 9. The 9 changes places with the first entry, which sends record
  // 0 to the end, behind record 2.
  ExchangeSort(links, SortKey::Size);
  EXPECT_EQ(links.order, (std::vector<uint32_t>{1, 2, 0}));
}

}  // namespace
