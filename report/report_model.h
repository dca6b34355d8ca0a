// The report's model: the order of the links in each section, the rows
// that the address group selects and their sums. Every format of the
// report is written from it.
#pragma once

#include <cstdint>
#include <vector>

#include "fido/address.h"
#include "report/link_table.h"
#include "text/text.h"

// Which swap test the exchange sort uses.
enum class SortKey { Address, Size, Age };

void SwapOrderEntries(LinkTable& links, size_t i, size_t j);
// Sorts the link order as the designed exchange sort does, ties included.
void ExchangeSort(LinkTable& links, SortKey key);

// One section: the links that the group selects, in the link order, at
// most rowLimit of them, and the sums of their columns.
struct ReportSection {
  PString title;
  std::vector<LinkRecord> rows;
  int64_t netmailTotal = 0;
  int64_t arcmailTotal = 0;
  int64_t fileTotal = 0;
};

ReportSection SelectSection(const LinkTable& links, const PString& group, const PString& title, int64_t rowLimit);

// The whole report: every link by address, the ten with the most bytes
// waiting, the ten whose oldest file is oldest. Sorts the link order.
std::vector<ReportSection> BuildReport(LinkTable& links, const PString& group);

// The Unix time of a link's oldest file, from the local date-time that the
// table keeps; -1 for a link with no dated file.
int64_t OldestUnixTime(const LinkRecord& link);

// What a report read by machines tells of itself: the program and its
// version, the outbound and the main address, the address group used, and
// when the report was made (a Unix time).
struct ReportFacts {
  PString program;
  PString version;
  PString outbound;
  FidoAddress mainAka;
  PString group;
  int64_t generated = 0;
  int64_t staleFlagSeconds = 0;  // the age from which a busy flag counts as stale
  // Whether every directory that the scan had to walk could be searched
  // whole; where one could not, the links are not all that waits.
  bool scanSuccess = true;
};
