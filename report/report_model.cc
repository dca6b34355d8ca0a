// The report's model: sorting the links and selecting each section's rows.
#include "report/report_model.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fido/address.h"
#include "fido/group.h"
#include "text/dos_time.h"

namespace {

constexpr int64_t TopRows = 10;

int64_t TotalBytes(const LinkRecord& record) {
  return record.netmailBytes + record.arcmailBytes + record.fileBytes;
}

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

void SwapOrderEntries(LinkTable& links, size_t i, size_t j) {
  std::swap(links.order[i], links.order[j]);
}

// Every position against itself and each later one, with no early exit:
// the ties end where these exact exchanges leave them. The figures that
// the swap tests compare are worked out once and move with their entries:
// a test answers yes when A's figure is the larger, and in the age sort
// also when A has no date-time at all (then every test says yes).
void ExchangeSort(LinkTable& links, SortKey key) {
  size_t n = links.order.size();
  std::vector<uint64_t> figures(n);
  for (size_t k = 0; k < n; ++k) figures[k] = SortFigure(key, links.records[links.order[k]]);
  // Where no two figures are equal, the exchanges leave them in ascending
  // order, which a sort finds at once: each pass brings the least of the
  // rest to its front (a record with no date-time has a figure above every
  // other). Only ties make the order depend on the exchanges themselves.
  std::vector<std::pair<uint64_t, uint32_t>> sorted(n);
  for (size_t k = 0; k < n; ++k) sorted[k] = {figures[k], links.order[k]};
  std::sort(sorted.begin(), sorted.end());
  const bool tied = std::adjacent_find(sorted.begin(), sorted.end(),
                                       [](const auto& a, const auto& b) { return a.first == b.first; }) != sorted.end();
  if (!tied) {
    for (size_t k = 0; k < n; ++k) links.order[k] = sorted[k].second;
    return;
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    // Figures below the limit swap: those below A's, and in the age sort
    // every one when A has none (no figure lies above NoTime there).
    uint64_t limit = figures[i] + (key == SortKey::Age && figures[i] == NoTime ? 1 : 0);
    for (size_t j = i; j < n; ++j) {
      if (figures[j] >= limit) continue;
      SwapOrderEntries(links, i, j);
      std::swap(figures[i], figures[j]);
      limit = figures[i] + (key == SortKey::Age && figures[i] == NoTime ? 1 : 0);
    }
  }
}

ReportSection SelectSection(const LinkTable& links, const PString& group, const PString& title, int64_t rowLimit) {
  ReportSection section;
  section.title = title;
  for (uint32_t index : links.order) {
    const LinkRecord& record = links.records[index];
    if (!MatchAddressGroup(record.address, group)) continue;
    if (static_cast<int64_t>(section.rows.size()) >= rowLimit) break;
    section.rows.push_back(record);
    section.netmailTotal += record.netmailBytes;
    section.arcmailTotal += record.arcmailBytes;
    section.fileTotal += record.fileBytes;
  }
  return section;
}

std::vector<ReportSection> BuildReport(LinkTable& links, const PString& group) {
  links.order.resize(links.records.size());
  for (size_t k = 0; k < links.order.size(); ++k) links.order[k] = static_cast<uint32_t>(k);
  std::vector<ReportSection> sections;
  ExchangeSort(links, SortKey::Address);
  sections.push_back(
      SelectSection(links, group, "Link outbound statistics", static_cast<int64_t>(links.records.size())));
  ExchangeSort(links, SortKey::Size);
  sections.push_back(SelectSection(links, group, "Top 10 sizes", TopRows));
  ExchangeSort(links, SortKey::Age);
  sections.push_back(SelectSection(links, group, "Top 10 ages", TopRows));
  return sections;
}

int64_t OldestUnixTime(const LinkRecord& link) {
  return link.oldestTime == 0 ? -1 : UnpackDosTime(link.oldestTime);
}
