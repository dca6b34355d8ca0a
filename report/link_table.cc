// The link table: one record per link, looked up by address.
#include "report/link_table.h"

size_t FindOrAddLink(ViewState& view) {
  std::vector<LinkRecord>& records = view.links.records;
  for (size_t index = 0; index < records.size(); ++index) {
    if (records[index].address == view.currentAddress) return index;
  }
  LinkRecord record;
  record.address = view.currentAddress;
  records.push_back(record);
  return records.size() - 1;
}

// Packed date-times are compared unsigned: the year sits in the top seven
// bits, so a signed comparison would put 2044 and later before 1980.
void KeepOldest(uint32_t& oldest, uint32_t time) {
  if (oldest == 0 || oldest > time) oldest = time;
}
